#pragma once

// What installing a registry package would bring: the permission union over
// the package and the code it uses (its published dependencies, which get no
// lock entry), the parameters it declares, its version floor, and the other
// packages its manifest's "requires" asks to have installed beside it, each
// with its own lock entry, consent and parameters. Resolution reads the
// registry and a copy of the lock only; nothing is written.
//
// Consent must cover everything that will load, so a dependency or a
// required package the registry cannot answer for refuses the install with
// its name instead of being left out of the union or the plan.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/registry/resolved_package.h"
#include "cloud/registry/version_list_item.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/version_floor.h"
#include "script/package/parameter.h"
#include "script/package/permissions.h"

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

struct RequiresEdge {
  std::string owner;
  std::string name;
  std::optional<std::string> range;
  friend bool operator==(const RequiresEdge&, const RequiresEdge&) = default;
};

struct RequirerRange {
  std::string requirer;  // the requiring package's name, without owner
  std::optional<std::string> range;
  friend bool operator==(const RequirerRange&, const RequirerRange&) = default;
};

struct RequiredRoot {
  std::string specifier;  // "korvel://<owner>/<name>" as the registry spelled them
  std::string name;
  std::string version;
  script::package::PackagePermissions permissions;
  std::vector<script::package::PackageParameter> params;
  bool already_installed = false;  // the lock's version satisfies every requirer and is the one planned
  bool upgrade = false;            // in the lock, but another version is planned
  friend bool operator==(const RequiredRoot&, const RequiredRoot&) = default;
};

struct InstallResolution {
  std::string specifier;
  std::string owner;
  std::string name;
  std::string version;
  script::package::PackagePermissions permissions;
  std::vector<script::package::PackageParameter> params;
  std::vector<RequiredRoot> required;
  std::vector<std::string> notes;  // requires cycles met, no two equal
  std::optional<std::string> conflict;
  std::optional<std::string> refusal;
  // A dependency or required package whose permissions are unknown.
  std::optional<std::string> unresolved;

  // Whether the prompt may offer to install.
  bool installable() const { return !conflict && !refusal && !unresolved; }
  friend bool operator==(const InstallResolution&, const InstallResolution&) = default;
};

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

// Whether `version` meets every range of `ranges` that asks for something;
// a range that does not read is met by no version.
bool satisfies_all(const script::package::Version& version, const std::vector<RequirerRange>& ranges);

// Why no version of `name` suits its requirers.
std::string conflict_text(std::string_view name, const std::vector<RequirerRange>& ranges);

}  // namespace korvel::package_plan
