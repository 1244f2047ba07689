/*
 * Resolves packages for runtime tests without a network. A test publishes into a FixtureRegistry,
 * and the backend hands that same registry to the providers it makes. A solve picks a version for
 * each specifier, walks its dependencies and leaves records that the engine then reads or takes
 * away. Separately, the module loader fetches packages through resolve_package, and what was
 * fetched decides which packages count as loaded. A cap binds both paths, because each looks in
 * capped_ before picking.
 */
#pragma once

// A package registry in memory and the session package provider over it, as
// the engine drives a real one: solves walk the manifests' dependencies,
// pick the highest version each range accepts and run the real version
// solver for packages left in several versions; capping picks the highest
// version whose requested permissions the grant covers. What the solves
// meet (parameters, program versions, updates against the lock) is recorded
// for the engine to read.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/package_plan/korvel_package_provider.h"
#include "core/package_plan/solver.h"
#include "script/package/semver.h"

namespace korvel::test {

// The test's side of the fixture, shared by pointer, so what is published later is visible to
// providers that already exist.
struct FixtureRegistry {
  // Every published version of each package.
  std::map<script::package::PackageKey, std::vector<script::package::ResolvedPackage>> versions;
  // Packages served from the user's own package folder.
  std::set<script::package::PackageKey> local;
  // Packages whose capping refuses with this reason.
  std::map<script::package::PackageKey, std::string> refused;
  // Packages whose interop handle exports the loader strips when fetched.
  std::set<script::package::PackageKey> scrubbed;

  // std::move is only a cast here, so key() still reads the whole package; its contents move when
  // push_back runs. Versions keep the order of publishing and need not be sorted.
  void publish(script::package::ResolvedPackage package) { versions[package.key()].push_back(std::move(package)); }
};

// State gathers over the provider's whole life: caps, walked packages and fetched packages carry
// over from one solve to the next, and fresh() is the way to start without them.
class FixturePackageProvider final : public package_plan::KorvelPackageProvider {
 public:
  FixturePackageProvider(std::shared_ptr<FixtureRegistry> registry, package_plan::SharedPackageLock lock)
      : registry_(std::move(registry)), lock_(std::move(lock)) {}

  // --- the session's solves ---------------------------------------------------
  void solve(const std::vector<std::string>& specifiers) override {
    // Counts the solves made through solve_capped too.
    ++solves;
    std::vector<package_plan::DepRequirement> roots;
    std::vector<package_plan::DepEdge> edges;
    std::vector<package_plan::DepRequirement> all;
    for (const auto& text : specifiers) {
      auto spec = script::package::KorvelSpecifier::parse(text);
      // A specifier that does not parse, or has no version to pick, is left out without an error,
      // and the others are still solved.
      if (!spec) continue;
      const auto* root = pick(spec->package_key(), pinned_range(text));
      if (root == nullptr) continue;
      // A root is entered as not pinned even when a cap or a lock entry fixed its version.
      roots.push_back({root->owner, root->package, root->version, false});
      note_update(text, *root);
      walk(*root, edges, all);
    }
    all.insert(all.end(), roots.begin(), roots.end());
    const auto solved = package_plan::solve(all);
    // The solver gets every requirement met in this solve, roots included. If one package led to
    // 1.4.0 of a dependency and another to 2.1.0, both are in the list, and the versions it
    // reports as loaded side by side are kept for take_coexisting_versions.
    for (auto& [key, versions] : solved.loaded_duplicates(roots, edges)) {
      coexisting_.push_back({key.package, std::move(versions)});
    }
  }

  // The outcomes are tried in a fixed order: a set refusal comes first, even for a package with
  // nothing published, then the lack of any version, and a permissions gap only when versions
  // exist but the grant covers none. If 1.0.0 asks for nothing and 1.2.0 asks for session_send, a
  // grant without session_send gives "=1.0.0".
  package_plan::CapOutcome cap_version(std::string_view text, const script::package::PackagePermissions& granted) override {
    auto spec = script::package::KorvelSpecifier::parse(text);
    if (!spec) return package_plan::NoUsableVersion{};
    const auto key = spec->package_key();
    if (auto it = registry_->refused.find(key); it != registry_->refused.end()) {
      return package_plan::CapRefused{it->second};
    }
    auto it = registry_->versions.find(key);
    if (it == registry_->versions.end() || it->second.empty()) return package_plan::NoUsableVersion{};
    const script::package::ResolvedPackage* best = nullptr;
    for (const auto& candidate : it->second) {
      if (!covers(granted, candidate.manifest.permissions)) continue;
      if (best == nullptr || version_of(candidate) > version_of(*best)) best = &candidate;
    }
    if (best == nullptr) return package_plan::PermissionsGap{};
    // The text is kept exactly as given, because solve_capped files the cap under it and
    // pinned_range looks it up by the same spelling.
    return package_plan::CappedRequirement{std::string(text), "=" + best->version};
  }

  void solve_capped(const package_plan::CappedRequirement& capped) override {
    // Must be stored before the solve, which reads it through pinned_range. It stays in force for
    // later solves and for resolve_package.
    capped_[capped.specifier] = capped.requirement;
    solve({capped.specifier});
  }

  void set_home_packages(std::vector<script::package::PackageKey> keys) override { home_packages = std::move(keys); }
  bool is_local_override(const script::package::PackageKey& key) const override { return registry_->local.contains(key); }

  std::vector<package_plan::DeclaredParams> declared_params() const override { return params_; }
  std::vector<package_plan::DeclaredFloor> declared_floors() const override { return floors_; }
  // Taking empties the record, so a second call returns nothing until another solve adds to it.
  // The declared parameters and floors above are copied instead and stay.
  std::vector<package_plan::VersionUpdate> take_version_updates() override { return std::exchange(updates_, {}); }
  std::vector<package_plan::CoexistingVersions> take_coexisting_versions() override {
    return std::exchange(coexisting_, {});
  }

  // Shares the registry and starts from the same lock, but carries over no caps, records, home
  // packages or fetched packages.
  std::shared_ptr<package_plan::KorvelPackageProvider> fresh() const override {
    return std::make_shared<FixturePackageProvider>(registry_, lock_);
  }

  // --- the module loader's face -------------------------------------------------
  Result<std::shared_ptr<const script::package::ResolvedPackage>> resolve_package(
      const script::package::PackageKey& key, const std::optional<script::package::ReferrerRef>&) override {
    std::optional<std::string> range;
    // Caps are filed by specifier text, so the specifier is rebuilt from the key to find one.
    if (auto it = capped_.find("korvel://" + key.owner + "/" + key.package); it != capped_.end()) range = it->second;
    const auto* found = pick(key, range);
    if (found == nullptr) return make_error("package not found: korvel://" + key.owner + "/" + key.package);
    // The loader gets its own copy, which stays valid when later publishing makes the registry's
    // vector move its elements.
    auto shared = std::make_shared<const script::package::ResolvedPackage>(*found);
    fetched_[{key, found->version}] = shared;
    return shared;
  }
  // Never fetches: a version that resolve_package has not handed out yet gives null, even if it is
  // published.
  std::shared_ptr<const script::package::ResolvedPackage> get_cached(const script::package::PackageKey& key,
                                                            std::string_view version) const override {
    auto it = fetched_.find({key, std::string(version)});
    return it == fetched_.end() ? nullptr : it->second;
  }
  void note_user_code_import(const script::package::PackageKey& key) override { note_once(user_imports_, key); }
  bool is_home_load(const script::package::PackageKey& key) const override {
    // Only the key asked about is folded, so home_packages must hold keys that are folded already.
    return std::find(home_packages.begin(), home_packages.end(), key.folded()) != home_packages.end();
  }
  void note_scrubbed(const script::package::PackageKey& key) override { note_once(scrubbed_, key); }
  std::vector<script::package::PackageKey> loaded_packages() const override {
    // Several fetched versions of one package count once, as the set holds keys without versions.
    std::set<script::package::PackageKey> keys;
    for (const auto& [fetched, _] : fetched_) keys.insert(fetched.first);
    return {keys.begin(), keys.end()};
  }
  std::vector<script::package::PackageKey> scrubbed_packages() const override {
    // Works on a copy, so adding the packages the registry marks as scrubbed does not change the
    // loader's own notes. A marked package appears only once it has been fetched.
    auto notes = scrubbed_;
    for (const auto& key : loaded_packages()) {
      if (registry_->scrubbed.contains(key)) note_once(notes, key);
    }
    return notes;
  }
  std::vector<script::package::PackageKey> user_code_imports() const override { return user_imports_; }
  std::optional<script::js_runtime::LoadedPackageInfo> get_resolved(const script::package::PackageKey& key) const override {
    const std::shared_ptr<const script::package::ResolvedPackage>* newest = nullptr;
    for (const auto& [fetched, package] : fetched_) {
      if (fetched.first == key) newest = &package;
    }
    if (newest == nullptr) return std::nullopt;
    const auto& p = **newest;
    return script::js_runtime::LoadedPackageInfo{p.version, p.integrity, p.manifest.params, p.manifest.hosts, p.manifest.permissions};
  }

  int solves = 0;
  std::vector<script::package::PackageKey> home_packages;

 private:
  // Text that does not parse counts as a default-made Version, so comparisons still have a value
  // to work with.
  static script::package::Version version_of(const script::package::ResolvedPackage& p) {
    auto v = script::package::Version::parse(p.version);
    return v ? *v : script::package::Version{};
  }
  // True when everything asked for is granted; granting more than that does no harm, and asking
  // for nothing is covered by any grant. List entries must match as whole strings, so a granted
  // "a.test" does not cover "b.a.test".
  static bool covers(const script::package::PackagePermissions& granted, const script::package::PackagePermissions& asked) {
    const auto within = [](const std::vector<std::string>& have, const std::vector<std::string>& want) {
      return std::all_of(want.begin(), want.end(), [&](const std::string& w) {
        return std::find(have.begin(), have.end(), w) != have.end();
      });
    };
    const auto& g = granted.korvel;
    const auto& a = asked.korvel;
    // Each pair is granted, then asked, and fails only as {false, true}. A new boolean permission
    // has to be added here to count in capping.
    const bool flags[][2] = {{g.automations_aliases, a.automations_aliases}, {g.automations_triggers, a.automations_triggers},
                             {g.session_send, a.session_send}, {g.session_send_direct, a.session_send_direct},
                             {g.session_echo, a.session_echo}, {g.session_reach_others, a.session_reach_others},
                             {g.display_change, a.display_change}, {g.mapper_read, a.mapper_read},
                             {g.mapper_write, a.mapper_write}, {g.widgets_create, a.widgets_create},
                             {g.interop_read, a.interop_read}, {g.interop_write, a.interop_write},
                             {g.panes_create, a.panes_create}, {g.gmcp_send, a.gmcp_send}};
    const bool capabilities = std::all_of(std::begin(flags), std::end(flags), [](const bool* f) { return f[0] || !f[1]; });
    return capabilities && within(granted.net, asked.net) && within(granted.read, asked.read) &&
           within(granted.write, asked.write) && within(granted.env, asked.env);
  }
  // Keeps the order in which keys were first noted, which a set would lose.
  static void note_once(std::vector<script::package::PackageKey>& notes, const script::package::PackageKey& key) {
    if (std::find(notes.begin(), notes.end(), key) == notes.end()) notes.push_back(key);
  }
  // A lock entry pinned to a version asks for exactly it.
  std::optional<std::string> pinned_range(const std::string& specifier) const {
    // A cap wins over the lock: with a pin to 1.2.0 and a cap of "=1.0.0", the range is "=1.0.0".
    if (auto it = capped_.find(specifier); it != capped_.end()) return it->second;
    for (const auto& entry : lock_.packages) {
      if (entry.specifier != specifier) continue;
      if (const auto* pin = std::get_if<package_plan::UpdatePinned>(&entry.mode)) return "=" + pin->version;
    }
    return std::nullopt;
  }
  // The highest published version the range accepts (any, without one).
  const script::package::ResolvedPackage* pick(const script::package::PackageKey& key, const std::optional<std::string>& range) const {
    auto it = registry_->versions.find(key);
    if (it == registry_->versions.end()) return nullptr;
    std::optional<script::package::VersionReq> req;
    if (range) {
      auto parsed = script::package::VersionReq::parse(*range);
      if (parsed) req = *parsed;
    }
    const script::package::ResolvedPackage* best = nullptr;
    for (const auto& candidate : it->second) {
      if (req && !req->matches(version_of(candidate))) continue;
      // Versions are compared as parsed numbers, so 1.10.0 beats 1.9.0, which plain text order
      // would reverse. Between equal versions the one published first stays. The result points
      // into the registry and holds only until that package's list changes.
      if (best == nullptr || version_of(candidate) > version_of(*best)) best = &candidate;
    }
    return best;
  }
  // Any difference is noted, a step down as well as up: a lock that last resolved 1.0.0 and a
  // choice of 1.2.0 records the specifier with "1.0.0" and "1.2.0". An entry that has never been
  // resolved records nothing, and the lock itself is left as it is.
  void note_update(const std::string& specifier, const script::package::ResolvedPackage& chosen) {
    for (const auto& entry : lock_.packages) {
      if (entry.specifier == specifier && entry.last_resolved_version &&
          *entry.last_resolved_version != chosen.version) {
        updates_.push_back({specifier, *entry.last_resolved_version, chosen.version});
      }
    }
  }
  void walk(const script::package::ResolvedPackage& from, std::vector<package_plan::DepEdge>& edges,
            std::vector<package_plan::DepRequirement>& all) {
    // Marked before going deeper, so a cycle ends: if a needs b and b needs a, the second visit to
    // a returns here. The version is part of the mark, so two versions of one package are both
    // walked, and each adds its parameters and floor once.
    if (!seen_.insert({from.key(), from.version}).second) return;
    params_.push_back({"korvel://" + from.owner + "/" + from.package, from.manifest.params});
    floors_.push_back({from.key(), from.manifest.min_korvel_version});
    for (const auto& text : from.manifest.dependencies) {
      auto dep = script::package::PackageDependency::parse(text);
      // Two checks, because parsing can fail or can succeed without yielding a dependency; either
      // way the entry is skipped.
      if (!dep || !*dep) continue;
      const auto& d = **dep;
      const auto* to = pick({d.owner, d.package}, d.range);
      if (to == nullptr) continue;
      // Pinned is true only when the manifest's range names one exact version; a dependency
      // without a range is never pinned.
      const bool pinned = d.range && package_plan::is_exact_pin(*d.range);
      all.push_back({to->owner, to->package, to->version, pinned});
      // Recorded before the walk, so an edge to a package already seen is still kept, including
      // the one that closes a cycle.
      edges.push_back({from.owner, from.package, from.version, to->owner, to->package, to->version, pinned});
      walk(*to, edges, all);
    }
  }

  std::shared_ptr<FixtureRegistry> registry_;
  package_plan::SharedPackageLock lock_;
  // Specifier text to its exact requirement, such as "=1.0.0".
  std::map<std::string, std::string> capped_;
  std::set<std::pair<script::package::PackageKey, std::string>> seen_;
  std::vector<package_plan::DeclaredParams> params_;
  std::vector<package_plan::DeclaredFloor> floors_;
  std::vector<package_plan::VersionUpdate> updates_;
  std::vector<package_plan::CoexistingVersions> coexisting_;
  std::vector<script::package::PackageKey> user_imports_;
  std::vector<script::package::PackageKey> scrubbed_;
  // Keyed by package and version, so versions loaded side by side each keep their own entry.
  std::map<std::pair<script::package::PackageKey, std::string>, std::shared_ptr<const script::package::ResolvedPackage>> fetched_;
};

// The backend a session would reach the registry through.
class FixturePackageBackend final : public package_plan::PackageBackend {
 public:
  explicit FixturePackageBackend(std::shared_ptr<FixtureRegistry> registry) : registry_(std::move(registry)) {}
  std::shared_ptr<package_plan::KorvelPackageProvider> provider(package_plan::ProviderContext context) override {
    // Every call makes a new provider over the same registry, with the lock taken from its
    // context.
    auto made = std::make_shared<FixturePackageProvider>(registry_, std::move(context.lock));
    last = made;
    return made;
  }
  // The provider made most recently, kept so that a test can inspect it. The next call to
  // provider() replaces it, and providers made by fresh() do not show up here.
  std::shared_ptr<FixturePackageProvider> last;

 private:
  std::shared_ptr<FixtureRegistry> registry_;
};

}  // namespace korvel::test
