#pragma once

// The package provider of a session as its script engine drives it: before
// any isolate loads, it solves the trusted packages' dependency closure,
// caps each sandboxed package to a version the user's grant covers and
// records what it learnt on the way (declared parameters and program
// versions, version updates, packages that still load in several
// versions). The module loader meets the same provider through its
// PackageProvider face. Every call is made on the session's runtime thread
// and completes before it returns.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/account.h"
#include "core/package_plan/isolate_plan.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/package_cache.h"
#include "script/modules/package_provider.h"
#include "script/package/parameter.h"
#include "script/package/permissions.h"

namespace korvel::package_plan {

// Capping a package to the grant found a version range; the capped solve
// takes it as it is.
struct CappedRequirement {
  std::string specifier;
  std::string requirement;
};
// Every available version needs more than the user granted.
struct PermissionsGap {};
struct CapRefused {
  std::string reason;
};
// No version of the package could be found at all.
struct NoUsableVersion {};
using CapOutcome = std::variant<CappedRequirement, PermissionsGap, CapRefused, NoUsableVersion>;

struct DeclaredParams {
  std::string specifier;
  std::vector<script::package::PackageParameter> params;
};
struct DeclaredFloor {
  script::package::PackageKey package;
  std::optional<std::string> min_korvel_version;
};
struct VersionUpdate {
  std::string specifier;
  std::string previous;
  std::string current;
};
// A package the solve left in two or more versions, sorted.
struct CoexistingVersions {
  std::string package;
  std::vector<std::string> versions;
};

class KorvelPackageProvider : public script::modules::PackageProvider {
 public:
  // Resolves the specifiers' dependency closure and records it.
  virtual void solve(const std::vector<std::string>& specifiers) = 0;
  virtual CapOutcome cap_version(std::string_view specifier, const script::package::PackagePermissions& granted) = 0;
  virtual void solve_capped(const CappedRequirement& capped) = 0;
  // Asks the registry ahead, all at once, for what solving and capping
  // these specifiers will need; the answers serve this provider and the
  // ones fresh() makes. Without it each is asked for as it is needed.
  virtual void prefetch(const std::vector<std::string>& /*specifiers*/) {}
  // The packages whose installed instance runs in the isolate this
  // provider serves.
  virtual void set_home_packages(std::vector<script::package::PackageKey> keys) = 0;
  // Served from the user's own package folder rather than the registry.
  virtual bool is_local_override(const script::package::PackageKey& key) const = 0;

  // What the solves recorded, in the order they met it.
  virtual std::vector<DeclaredParams> declared_params() const = 0;
  virtual std::vector<DeclaredFloor> declared_floors() const = 0;
  // Handed out once: a second call gives what was recorded since.
  virtual std::vector<VersionUpdate> take_version_updates() = 0;
  virtual std::vector<CoexistingVersions> take_coexisting_versions() = 0;

  // A provider over the same registry, lock, cache and account with a
  // resolution of its own, for one sandboxed package.
  virtual std::shared_ptr<KorvelPackageProvider> fresh() const = 0;
};

// What a session's provider stands on besides the registry.
struct ProviderContext {
  std::filesystem::path server_dir;  // the server's automation folder, where its lock lies
  std::string server;
  SharedPackageLock lock;
  std::optional<PackageCache> cache;
  std::optional<config::AccountInfo> account;
  // The user's own package of that name; empty: none.
  std::function<Result<std::optional<LocalPackage>>(std::string_view name)> load_local_package;
  // The keys of the required parameters without a stored value, in
  // declaration order; empty: every parameter counts as set.
  std::function<std::vector<std::string>(std::string_view specifier,
                                         const std::vector<script::package::PackageParameter>&)>
      missing_required_params;
};

// The session's way to the package registry. Absent, the session has no
// shared package provider.
class PackageBackend {
 public:
  virtual ~PackageBackend() = default;
  virtual std::shared_ptr<KorvelPackageProvider> provider(ProviderContext context) = 0;
};

}  // namespace korvel::package_plan
