#pragma once

// The session's package provider over the package registry: resolves
// packages from the user's own package folder, the registry (module bodies
// from the package cache where it holds them, else downloaded and checked
// against their digests) or, when the registry cannot be reached, the
// package cache; solves the dependency closure of a set of roots and caps a
// sandboxed package to the highest version within the user's consent and
// this program's version; records every resolution in the server's lock.
//
// One provider serves one isolate. All calls come from the session's runtime
// thread; registry requests run on the provider's own io_context while the
// call waits.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "cloud/registry/package_api_client.h"
#include "core/package_plan/korvel_package_provider.h"
#include "core/package_plan/solver.h"
#include "core/package_plan/version_floor.h"

namespace korvel::package_plan {

// How many module bodies of one version download at once.
inline constexpr std::size_t kBodyDownloadWidth = 8;
// How many registry records a prefetch asks for at once.
inline constexpr std::size_t kPrefetchWidth = 16;

// The registry's answers during one session, shared by its providers: a
// version resolved once is not asked for again, and a prefetch fills it
// with many requests in flight at once.
struct RegistryAnswers {
  // (owner, name, version asked; "" for the latest)
  std::map<std::tuple<std::string, std::string, std::string>, cloud::registry::ResolvedPackageWire> resolved;
  std::map<boost::uuids::uuid, std::vector<cloud::registry::VersionListItem>> versions;
};

class RegistryPackageProvider final : public KorvelPackageProvider,
                                      public std::enable_shared_from_this<RegistryPackageProvider> {
 public:
  RegistryPackageProvider(cloud::registry::PackageApiClient client, ProviderContext context);

  // --- the engine's face ---
  void prefetch(const std::vector<std::string>& specifiers) override;
  void solve(const std::vector<std::string>& specifiers) override;
  CapOutcome cap_version(std::string_view specifier, const script::package::PackagePermissions& granted) override;
  void solve_capped(const CappedRequirement& capped) override;
  void set_home_packages(std::vector<script::package::PackageKey> keys) override;
  bool is_local_override(const script::package::PackageKey& key) const override;
  std::vector<DeclaredParams> declared_params() const override { return root_params_; }
  std::vector<DeclaredFloor> declared_floors() const override { return version_floors_; }
  std::vector<VersionUpdate> take_version_updates() override { return std::exchange(updates_, {}); }
  std::vector<CoexistingVersions> take_coexisting_versions() override { return std::exchange(duplicates_, {}); }
  std::shared_ptr<KorvelPackageProvider> fresh() const override;

  // --- the module loader's face ---
  Result<std::shared_ptr<const script::package::ResolvedPackage>> resolve_package(
      const script::package::PackageKey& key, const std::optional<script::package::ReferrerRef>& importer) override;
  // Resolves without recording anything in this provider or the lock.
  Result<std::shared_ptr<const script::package::ResolvedPackage>> resolve_package_for_stub(
      const script::package::PackageKey& key) override;
  std::shared_ptr<const script::package::ResolvedPackage> get_cached(const script::package::PackageKey& key,
                                                                     std::string_view version) const override;
  std::optional<script::js_runtime::LoadedPackageInfo> get_resolved(const script::package::PackageKey& key) const override;
  void note_user_code_import(const script::package::PackageKey& key) override;
  bool is_home_load(const script::package::PackageKey& key) const override;
  void note_scrubbed(const script::package::PackageKey& key) override;
  std::vector<script::package::PackageKey> loaded_packages() const override;
  std::vector<script::package::PackageKey> scrubbed_packages() const override { return scrubbed_; }
  std::vector<script::package::PackageKey> user_code_imports() const override { return user_imports_; }

  // The merged permissions of the last solved closure.
  const script::package::PackagePermissions& closure_permissions() const { return permission_union_; }
  const SharedPackageLock& lock() const { return *lock_; }

 private:
  using Shared = std::shared_ptr<const script::package::ResolvedPackage>;
  using Coordinates = std::tuple<std::string, std::string, std::string>;  // owner, name, version
  struct LockedDep {
    std::string version;
    bool exact = false;
  };
  // What closure_union_for saw of one candidate's closure.
  struct ClosureView {
    script::package::PackagePermissions permissions;
    KorvelVersionFloor floor;
    bool complete = true;  // every member resolved
  };

  RegistryPackageProvider(const RegistryPackageProvider& main, int);

  Result<Shared> resolve_impl(const script::package::PackageKey& key,
                              const std::optional<script::package::ReferrerRef>& importer, bool record);
  std::optional<std::string> wanted_version(const script::package::PackageKey& key,
                                            const std::optional<script::package::ReferrerRef>& importer,
                                            const std::optional<std::string>& pin) const;
  std::optional<Result<Shared>> resolve_local(const script::package::PackageKey& key,
                                              const std::optional<script::package::ReferrerRef>& importer, bool record);
  Result<Shared> from_cache_after_failure(const script::package::PackageKey& key, const std::string& specifier,
                                          const std::optional<std::string>& candidate,
                                          const std::optional<script::package::ReferrerRef>& importer, bool record,
                                          const cloud::api::CloudError& failure);
  Result<Shared> from_registry_answer(const script::package::PackageKey& key, const std::string& specifier,
                                      cloud::registry::ResolvedPackageWire answer,
                                      const std::optional<script::package::ReferrerRef>& importer, bool record);
  Result<std::vector<script::package::PackageModule>> module_bodies(
      const std::string& specifier, const std::vector<cloud::registry::ResolvedModuleWire>& modules);
  void remember(const script::package::PackageKey& key, const Shared& package,
                const std::optional<script::package::ReferrerRef>& importer, bool record);

  Shared build_from_cache(const script::package::PackageKey& key, std::string_view version);
  void store_locked_deps(const script::package::PackageKey& key, const std::string& version,
                         const std::vector<ResolvedDependency>& dependencies);
  void record_resolution(const std::string& specifier, const std::string& version, const std::string& integrity);
  std::optional<std::string> manifest_floor_refusal(std::string_view label,
                                                    const script::package::PackageManifest& manifest) const;

  void solve_inner(const std::vector<std::string>& roots, const std::map<std::string, std::string>& caps);
  ClosureView closure_union_for(const script::package::PackageKey& key, const std::string& version);
  std::vector<std::string> cap_candidates(const script::package::PackageKey& key, const LockedPackage* entry);

  cloud::api::CloudResult<cloud::registry::ResolvedPackageWire> ask_registry(const script::package::PackageKey& key,
                                                                            std::optional<std::string> version);
  cloud::api::CloudResult<std::vector<cloud::registry::VersionListItem>> ask_versions(boost::uuids::uuid package_id);
  void remember_answer(const script::package::PackageKey& key, const std::optional<std::string>& asked,
                       const cloud::registry::ResolvedPackageWire& answer);

  cloud::registry::PackageApiClient client_;
  std::shared_ptr<const ProviderContext> context_;  // its lock is the one read at construction
  std::shared_ptr<SharedPackageLock> lock_;         // shared with the siblings
  std::optional<std::string> own_nickname_;
  std::shared_ptr<boost::asio::io_context> io_;
  std::shared_ptr<RegistryAnswers> answers_;

  std::vector<VersionUpdate> updates_;
  std::map<Coordinates, Shared> fetched_;
  std::map<script::package::PackageKey, std::string> resolved_;
  std::map<std::pair<script::package::PackageKey, std::string>, std::map<script::package::PackageKey, LockedDep>>
      locked_deps_;
  std::optional<Solve> solve_;
  std::map<script::package::PackageKey, std::string> root_versions_;
  std::vector<CoexistingVersions> duplicates_;
  std::vector<DeclaredParams> root_params_;
  std::vector<DeclaredFloor> version_floors_;
  script::package::PackagePermissions permission_union_;
  std::optional<std::set<script::package::PackageKey>> home_packages_;
  std::vector<script::package::PackageKey> scrubbed_;
  std::vector<script::package::PackageKey> user_imports_;
};

// The backend of the program's sessions: each session's providers get a
// registry client of their own, with the credential as it is when the
// session's engine is built.
class RegistryPackageBackend final : public PackageBackend {
 public:
  using CredentialReader = std::function<std::optional<cloud::api::Credential>()>;
  RegistryPackageBackend(std::string base_url, CredentialReader credential)
      : base_url_(std::move(base_url)), credential_(std::move(credential)) {}
  // Every provider shares `credentials`, so a sign-in or sign-out reaches
  // the providers already made.
  RegistryPackageBackend(std::string base_url, cloud::api::CredentialSource credentials)
      : base_url_(std::move(base_url)), shared_(std::move(credentials)) {}
  std::shared_ptr<KorvelPackageProvider> provider(ProviderContext context) override;

 private:
  std::string base_url_;
  CredentialReader credential_;
  std::optional<cloud::api::CredentialSource> shared_;
};

// "subpath=content_hash" of every listed module, sorted by byte order and
// joined with ';'.
std::string registry_integrity(const std::vector<cloud::registry::ResolvedModuleWire>& modules);

}  // namespace korvel::package_plan
