#pragma once

// Resolving an install against the registry (see install_resolution.h for
// what it brings and the results): the registry requests it makes and the
// coroutines that walk the package's dependencies and requires. Brings Asio
// and the registry's records with it, for the files that run a resolution.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/registry/resolved_package.h"
#include "cloud/registry/version_list_item.h"
#include "core/package_plan/install_resolution.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/version_floor.h"

namespace korvel::cloud::registry {
class PackageApiClient;
}

namespace korvel::package_plan {

// The registry requests resolution makes; bound to a PackageApiClient in the
// program, to anything in tests.
struct InstallRegistry {
  std::function<boost::asio::awaitable<cloud::api::CloudResult<cloud::registry::ResolvedPackageWire>>(
      std::string owner, std::string name, std::optional<std::string> version)>
      resolve;
  std::function<boost::asio::awaitable<cloud::api::CloudResult<std::vector<cloud::registry::VersionListItem>>>(
      boost::uuids::uuid package_id)>
      list_versions;
};

InstallRegistry install_registry(const cloud::registry::PackageApiClient& client);

// The requires of a registry package's manifest, in manifest order; empty
// when the manifest does not read.
std::vector<RequiresEdge> manifest_requires(const cloud::registry::ResolvedPackageWire& package);

// The manifest's parameters; empty when it does not read.
std::vector<script::package::PackageParameter> manifest_params(const cloud::registry::ResolvedPackageWire& package);

struct PermissionUnion {
  script::package::PackagePermissions permissions;
  KorvelVersionFloor floor;
  // The first dependency (by name) the registry could not resolve: what it
  // may do is unknown, so the union is incomplete.
  std::optional<std::string> unresolved;
  // The first member whose manifest does not read, and why: the session
  // would refuse the package.
  std::optional<std::string> cannot_run;
};

// The package and its published dependency closure, each (owner, name,
// version) once; depth-first, last-listed dependency first.
boost::asio::awaitable<PermissionUnion> closure_permission_union(InstallRegistry registry,
                                                                 cloud::registry::ResolvedPackageWire package);

struct RequiredClosure {
  std::vector<RequiredRoot> required;
  std::vector<std::string> notes;
  std::optional<std::string> conflict;
  std::optional<std::string> refusal;
  std::optional<std::string> unresolved;
  std::optional<std::string> cannot_run;
};

// The packages `package` requires, transitively, planned against the lock.
// What the installed packages ask for is fetched concurrently and merged in
// lock order, so the texts do not depend on which answer came first.
boost::asio::awaitable<RequiredClosure> resolve_required_closure(InstallRegistry registry,
                                                                 cloud::registry::ResolvedPackageWire package,
                                                                 std::vector<LockedPackage> lock,
                                                                 script::package::Version running);

// The whole resolution of owner/name at its latest version; the error is
// that of resolving the package itself.
boost::asio::awaitable<cloud::api::CloudResult<InstallResolution>> resolve_install_closure(
    InstallRegistry registry, std::string owner, std::string name, std::vector<LockedPackage> lock,
    script::package::Version running);

}  // namespace korvel::package_plan
