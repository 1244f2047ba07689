#include "core/package_plan/registry_provider.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/debug_quote.h"
#include "base/fs.h"
#include "script/package/package_error.h"

namespace korvel::package_plan {

using script::package::PackageError;
using script::package::PackageKey;
using script::package::ReferrerRef;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::session::runtime::script_engine::package_provider");
  return l;
}

std::string specifier_of(const PackageKey& key) { return fmt::format("korvel://{}/{}", key.owner, key.package); }

Error package_error(PackageError::Network e) { return Error(PackageError{std::move(e)}.message()); }
Error package_error(PackageError::Other e) { return Error(PackageError{std::move(e)}.message()); }
Error package_error(PackageError::InvalidManifest e) { return Error(PackageError{std::move(e)}.message()); }
Error package_error(PackageError::IntegrityMismatch e) { return Error(PackageError{std::move(e)}.message()); }

std::vector<ResolvedDependency> cache_dependencies(const std::vector<cloud::registry::ResolvedDependency>& wire) {
  std::vector<ResolvedDependency> out;
  out.reserve(wire.size());
  for (const auto& d : wire) out.push_back({d.owner_nickname, d.name, d.range, d.resolved_version});
  return out;
}

}  // namespace

std::string registry_integrity(const std::vector<cloud::registry::ResolvedModuleWire>& modules) {
  std::vector<std::string> parts;
  parts.reserve(modules.size());
  for (const auto& m : modules) parts.push_back(m.subpath + "=" + m.content_hash);
  std::stable_sort(parts.begin(), parts.end());
  return fmt::format("{}", fmt::join(parts, ";"));
}

RegistryPackageProvider::RegistryPackageProvider(cloud::registry::PackageApiClient client, ProviderContext context)
    : client_(std::move(client)),
      context_(std::make_shared<const ProviderContext>(std::move(context))),
      lock_(std::make_shared<SharedPackageLock>(context_->lock)),
      io_(std::make_shared<boost::asio::io_context>(1)),
      answers_(std::make_shared<RegistryAnswers>()) {
  if (context_->account) own_nickname_ = context_->account->nickname;
}

RegistryPackageProvider::RegistryPackageProvider(const RegistryPackageProvider& main, int)
    : client_(main.client_),
      context_(main.context_),
      lock_(main.lock_),
      own_nickname_(main.own_nickname_),
      io_(main.io_),
      answers_(main.answers_) {}

std::shared_ptr<KorvelPackageProvider> RegistryPackageProvider::fresh() const {
  return std::shared_ptr<RegistryPackageProvider>(new RegistryPackageProvider(*this, 0));
}

std::shared_ptr<KorvelPackageProvider> RegistryPackageBackend::provider(ProviderContext context) {
  cloud::api::CredentialSource credentials =
      shared_ ? *shared_ : cloud::api::CredentialSource(credential_ ? credential_() : std::nullopt);
  return std::make_shared<RegistryPackageProvider>(cloud::registry::PackageApiClient(base_url_, std::move(credentials)),
                                                   std::move(context));
}

// The latest version's record is also that version's.
void RegistryPackageProvider::remember_answer(const PackageKey& key, const std::optional<std::string>& asked,
                                              const cloud::registry::ResolvedPackageWire& answer) {
  answers_->resolved[{key.owner, key.package, asked.value_or("")}] = answer;
  answers_->resolved.try_emplace({key.owner, key.package, answer.version}, answer);
}

// --- small interface operations ---------------------------------------------

std::shared_ptr<const script::package::ResolvedPackage> RegistryPackageProvider::get_cached(
    const PackageKey& key, std::string_view version) const {
  auto it = fetched_.find({key.owner, key.package, std::string(version)});
  return it == fetched_.end() ? nullptr : it->second;
}

std::optional<script::js_runtime::LoadedPackageInfo> RegistryPackageProvider::get_resolved(const PackageKey& key) const {
  auto version = resolved_.find(key);
  if (version == resolved_.end()) return std::nullopt;
  auto package = get_cached(key, version->second);
  if (!package) return std::nullopt;
  const auto& m = package->manifest;
  return script::js_runtime::LoadedPackageInfo{package->version, package->integrity, m.params, m.hosts,
                                               m.permissions};
}

std::vector<PackageKey> RegistryPackageProvider::loaded_packages() const {
  std::vector<PackageKey> keys;
  for (const auto& [coordinates, _] : fetched_) {
    PackageKey key{std::get<0>(coordinates), std::get<1>(coordinates)};
    if (keys.empty() || keys.back() != key) keys.push_back(std::move(key));
  }
  return keys;
}

void RegistryPackageProvider::set_home_packages(std::vector<PackageKey> keys) {
  std::set<PackageKey> folded;
  for (const auto& key : keys) folded.insert(key.folded());
  home_packages_ = std::move(folded);
}

bool RegistryPackageProvider::is_home_load(const PackageKey& key) const {
  return !home_packages_ || home_packages_->contains(key.folded());
}

void RegistryPackageProvider::note_scrubbed(const PackageKey& key) {
  if (std::find(scrubbed_.begin(), scrubbed_.end(), key) == scrubbed_.end()) scrubbed_.push_back(key);
}

void RegistryPackageProvider::note_user_code_import(const PackageKey& key) {
  if (std::find(user_imports_.begin(), user_imports_.end(), key) == user_imports_.end()) user_imports_.push_back(key);
}

bool RegistryPackageProvider::is_local_override(const PackageKey& key) const {
  const bool own = key.owner == "local" || (own_nickname_ && key.owner == *own_nickname_);
  if (!own || !context_->load_local_package) return false;
  auto found = context_->load_local_package(key.package);
  return found && *found;
}

// --- resolution ---------------------------------------------------------------

Result<std::shared_ptr<const script::package::ResolvedPackage>> RegistryPackageProvider::resolve_package(
    const PackageKey& key, const std::optional<ReferrerRef>& importer) {
  return resolve_impl(key, importer, true);
}

Result<std::shared_ptr<const script::package::ResolvedPackage>> RegistryPackageProvider::resolve_package_for_stub(
    const PackageKey& key) {
  return resolve_impl(key, std::nullopt, false);
}

std::optional<std::string> RegistryPackageProvider::wanted_version(const PackageKey& key,
                                                                   const std::optional<ReferrerRef>& importer,
                                                                   const std::optional<std::string>& pin) const {
  if (importer) {
    auto deps = locked_deps_.find({PackageKey{importer->owner, importer->name}, importer->version});
    if (deps != locked_deps_.end()) {
      if (auto dep = deps->second.find(key); dep != deps->second.end()) {
        return solve_ ? solve_->resolve(key, dep->second.version, dep->second.exact) : dep->second.version;
      }
    }
  } else if (auto root = root_versions_.find(key); root != root_versions_.end()) {
    return root->second;
  }
  return pin;
}

void RegistryPackageProvider::remember(const PackageKey& key, const Shared& package,
                                       const std::optional<ReferrerRef>& importer, bool record) {
  if (!record) return;
  fetched_[{key.owner, key.package, package->version}] = package;
  if (!importer) resolved_[key] = package->version;
}

Result<RegistryPackageProvider::Shared> RegistryPackageProvider::resolve_impl(const PackageKey& key,
                                                                              const std::optional<ReferrerRef>& importer,
                                                                              bool record) {
  const std::string specifier = specifier_of(key);
  std::optional<std::string> pin;
  std::optional<std::string> last_resolved;
  if (const auto* entry = lock_->find(specifier)) {
    if (const auto* pinned = std::get_if<UpdatePinned>(&entry->mode)) pin = pinned->version;
    last_resolved = entry->last_resolved_version;
  }
  const std::optional<std::string> wanted = wanted_version(key, importer, pin);
  std::optional<std::string> effective = wanted;
  if (!effective) {
    if (auto it = resolved_.find(key); it != resolved_.end()) effective = it->second;
  }
  if (effective) {
    if (auto held = get_cached(key, *effective)) return held;
  }
  if (auto local = resolve_local(key, importer, record)) return std::move(*local);

  auto answer = ask_registry(key, wanted);
  if (!answer) {
    return from_cache_after_failure(key, specifier, wanted ? wanted : last_resolved, importer, record, answer.error());
  }
  return from_registry_answer(key, specifier, std::move(*answer), importer, record);
}

std::optional<Result<RegistryPackageProvider::Shared>> RegistryPackageProvider::resolve_local(
    const PackageKey& key, const std::optional<ReferrerRef>& importer, bool record) {
  const bool own = key.owner == "local" || (own_nickname_ && key.owner == *own_nickname_);
  if (!own || !context_->load_local_package || !check_path_component(key.package)) return std::nullopt;
  auto found = context_->load_local_package(key.package);
  if (!found || !*found) return std::nullopt;
  auto package = std::make_shared<script::package::ResolvedPackage>();
  package->owner = key.owner;
  package->package = key.package;
  package->version = (*found)->manifest.version;
  package->integrity = "local";
  package->manifest = std::move((*found)->manifest);
  for (auto& module : (*found)->modules) {
    if (text::is_valid_utf8(module.contents)) package->modules.push_back({module.subpath, std::move(module.contents)});
  }
  Shared shared = std::move(package);
  remember(key, shared, importer, record);
  return Result<Shared>(std::move(shared));
}

// The registry could not be reached: the session's copy or the cache serve
// the version wanted, or the one resolved last time, if they hold it.
Result<RegistryPackageProvider::Shared> RegistryPackageProvider::from_cache_after_failure(
    const PackageKey& key, const std::string& specifier, const std::optional<std::string>& candidate,
    const std::optional<ReferrerRef>& importer, bool record, const cloud::api::CloudError& failure) {
  if (candidate) {
    if (auto held = get_cached(key, *candidate)) return held;
    if (auto cached = build_from_cache(key, *candidate)) {
      if (auto refusal = manifest_floor_refusal(key.package, cached->manifest)) {
        return std::unexpected(package_error(PackageError::Other{fmt::format("{} not loaded: {}", specifier, *refusal)}));
      }
      // A cached copy of the version the lock recorded must be what was
      // recorded.
      const auto* entry = lock_->find(specifier);
      if (entry && entry->last_resolved_version == *candidate && entry->integrity && !entry->integrity->empty() &&
          *entry->integrity != "local" && *entry->integrity != cached->integrity) {
        return std::unexpected(
            package_error(PackageError::IntegrityMismatch{specifier, *entry->integrity, cached->integrity}));
      }
      remember(key, cached, importer, record);
      return cached;
    }
  }
  return std::unexpected(package_error(PackageError::Network{fmt::format("resolving {}: {}", specifier, failure.display())}));
}

Result<RegistryPackageProvider::Shared> RegistryPackageProvider::from_registry_answer(
    const PackageKey& key, const std::string& specifier, cloud::registry::ResolvedPackageWire answer,
    const std::optional<ReferrerRef>& importer, bool record) {
  store_locked_deps(key, answer.version, cache_dependencies(answer.dependencies));
  if (auto held = get_cached(key, answer.version)) {
    if (record && !importer) resolved_[key] = answer.version;
    return held;
  }
  auto manifest = script::package::PackageManifest::from_json(answer.manifest);
  if (!manifest) {
    return std::unexpected(
        package_error(PackageError::InvalidManifest{fmt::format("{}: {}", specifier, manifest.error().full())}));
  }
  if (auto refusal = manifest_floor_refusal(key.package, *manifest)) {
    return std::unexpected(package_error(PackageError::Other{fmt::format("{} not loaded: {}", specifier, *refusal)}));
  }
  if (context_->missing_required_params) {
    const auto missing = context_->missing_required_params(specifier, manifest->params);
    if (!missing.empty()) {
      return std::unexpected(package_error(PackageError::Other{fmt::format(
          "{} not loaded: required param(s) {} are unset; configure them in settings", specifier, fmt::join(missing, ", "))}));
    }
  }
  const std::string integrity = registry_integrity(answer.modules);
  // A published version never changes: the same version with other content
  // than the lock recorded is refused before any of it runs.
  if (const auto* entry = lock_->find(specifier);
      entry && entry->last_resolved_version == answer.version && entry->integrity && !entry->integrity->empty() &&
      *entry->integrity != "local" && *entry->integrity != integrity) {
    return std::unexpected(package_error(PackageError::IntegrityMismatch{specifier, *entry->integrity, integrity}));
  }
  auto bodies = module_bodies(specifier, answer.modules);
  if (!bodies) return std::unexpected(bodies.error());

  auto package = std::make_shared<script::package::ResolvedPackage>();
  package->owner = key.owner;
  package->package = key.package;
  package->version = answer.version;
  package->integrity = integrity;
  package->manifest = std::move(*manifest);
  package->modules = std::move(*bodies);
  if (context_->cache) {
    CachedResolution cached{answer.version, integrity, package->manifest, {}, cache_dependencies(answer.dependencies)};
    for (const auto& m : answer.modules) cached.modules.push_back({m.subpath, m.content_hash});
    // A record already there as it would be written is left alone.
    if (context_->cache->read_meta(key, answer.version) != cached) {
      if (auto st = context_->cache->write_meta(key, cached); !st) log()->debug("{}", st.error().full());
    }
  }
  Shared shared = std::move(package);
  remember(key, shared, importer, record);
  if (record && !importer) record_resolution(specifier, answer.version, integrity);
  return shared;
}

// --- the provider's own records -------------------------------------------------

RegistryPackageProvider::Shared RegistryPackageProvider::build_from_cache(const PackageKey& key,
                                                                          std::string_view version) {
  if (!context_->cache) return nullptr;
  auto cached = context_->cache->read_meta(key, version);
  if (!cached) return nullptr;
  for (const auto& m : cached->modules) {
    if (!context_->cache->has_blob(m.content_hash)) return nullptr;
  }
  store_locked_deps(key, cached->version, cached->dependencies);
  auto package = std::make_shared<script::package::ResolvedPackage>();
  package->owner = key.owner;
  package->package = key.package;
  package->version = cached->version;
  package->integrity = cached->integrity;
  package->manifest = cached->manifest;
  for (const auto& m : cached->modules) {
    // Every body is checked against its digest as it is read; a torn or
    // altered one makes the copy unusable.
    auto body = context_->cache->read_blob(m.content_hash);
    if (!body) return nullptr;
    package->modules.push_back({m.subpath, std::move(*body)});
  }
  return package;
}

void RegistryPackageProvider::store_locked_deps(const PackageKey& key, const std::string& version,
                                                const std::vector<ResolvedDependency>& dependencies) {
  std::map<PackageKey, LockedDep> deps;
  for (const auto& d : dependencies) {
    if (d.owner_nickname.empty()) continue;
    deps[PackageKey{d.owner_nickname, d.name}] = {d.resolved_version, is_exact_pin(d.range)};
  }
  if (deps.empty()) return;
  locked_deps_[{key, version}] = std::move(deps);
}

std::optional<std::string> RegistryPackageProvider::manifest_floor_refusal(
    std::string_view label, const script::package::PackageManifest& manifest) const {
  KorvelVersionFloor floor;
  floor.fold(label, manifest.min_korvel_version);
  return floor.refusal(running_korvel_release());
}

// The session's lock and the file both learn the resolution; the file is
// re-read under the writers' turn, so what others changed meanwhile stays.
void RegistryPackageProvider::record_resolution(const std::string& specifier, const std::string& version,
                                                const std::string& integrity) {
  LockedPackage made;
  const bool had_entry = lock_->find(specifier) != nullptr;
  if (auto* entry = lock_->find(specifier)) {
    if (std::holds_alternative<UpdateAuto>(entry->mode) && entry->last_resolved_version &&
        *entry->last_resolved_version != version) {
      updates_.push_back({specifier, *entry->last_resolved_version, version});
    }
    entry->last_resolved_version = version;
    entry->integrity = integrity;
  } else {
    made.specifier = specifier;
    made.last_resolved_version = version;
    made.integrity = integrity;
    lock_->upsert(made);
  }
  auto st = update_lock(context_->server_dir, [&](SharedPackageLock& fresh) {
    if (auto* entry = fresh.find(specifier)) {
      if (entry->last_resolved_version == version && entry->integrity == integrity) return false;
      entry->last_resolved_version = version;
      entry->integrity = integrity;
      return true;
    }
    // The file no longer lists the package: it was removed meanwhile.
    if (had_entry) return false;
    fresh.upsert(made);
    return true;
  });
  if (!st) log()->warn("Failed to persist package lock for {}: {}", specifier, st.error().full());
}

}  // namespace korvel::package_plan
