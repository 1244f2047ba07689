/*
 * Keeps packages in two maps: those that can be resolved, by key, and those already fetched, by
 * key and version. Resolving a package copies its entry from the first map to the second, and the
 * cached lookups read the second alone. A test therefore adds a package, lets the loader resolve
 * it, and then reads the call count and the notes to see what the loader did.
 */
#pragma once

// A package provider over packages held in memory: what a session's
// provider answers once packages are fetched, with its notes kept for the
// test to read.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "script/modules/package_provider.h"

namespace korvel::script::modules::test {

class MemoryPackageProvider final : public PackageProvider {
 public:
  // Makes the package available to resolve_package; fetching it is what
  // makes get_cached answer it.
  void add(package::ResolvedPackage package) {
    auto shared = std::make_shared<const package::ResolvedPackage>(std::move(package));
    // One version is held per key, so adding a second version of a package replaces the first for
    // later resolves. Versions already fetched stay.
    available_[shared->key()] = shared;
  }
  // A package fetched earlier, as a marker load would have left it.
  void add_fetched(package::ResolvedPackage package) {
    auto shared = std::make_shared<const package::ResolvedPackage>(std::move(package));
    available_[shared->key()] = shared;
    fetched_[{shared->key(), shared->version}] = shared;
  }

  Result<std::shared_ptr<const package::ResolvedPackage>> resolve_package(const package::PackageKey& key,
                                                                 const std::optional<package::ReferrerRef>&) override {
    // Counted before the lookup, so a failed resolve counts as well. Tests compare this number
    // before and after a load to show that the provider was not asked again.
    ++resolve_calls;
    auto it = available_.find(key);
    if (it == available_.end()) return make_error("package not found: korvel://" + key.owner + "/" + key.package);
    // From here on get_cached answers for this key and version. Both maps point at the same
    // immutable package.
    fetched_[{key, it->second->version}] = it->second;
    return it->second;
  }
  std::shared_ptr<const package::ResolvedPackage> get_cached(const package::PackageKey& key, std::string_view version) const override {
    // The version must match exactly. A package that was added but never resolved gives null.
    auto it = fetched_.find({key, std::string(version)});
    return it == fetched_.end() ? nullptr : it->second;
  }
  void note_user_code_import(const package::PackageKey& key) override { note_once(user_code_imports_, key); }
  // Every package is at home unless a test says it is not.
  bool is_home_load(const package::PackageKey& key) const override {
    return std::find(away_.begin(), away_.end(), key) == away_.end();
  }
  void set_away(package::PackageKey key) { away_.push_back(std::move(key)); }
  void note_scrubbed(const package::PackageKey& key) override { note_once(scrubbed_, key); }
  std::vector<package::PackageKey> loaded_packages() const override {
    // The set folds several fetched versions of one package into a single key and returns the keys
    // sorted.
    std::set<package::PackageKey> keys;
    for (const auto& [fetched, _] : fetched_) keys.insert({fetched.first.owner, fetched.first.package});
    return {keys.begin(), keys.end()};
  }
  std::vector<package::PackageKey> scrubbed_packages() const override { return scrubbed_; }
  std::optional<js_runtime::LoadedPackageInfo> get_resolved(const package::PackageKey& key) const override {
    const std::shared_ptr<const package::ResolvedPackage>* newest = nullptr;
    for (const auto& [fetched, package] : fetched_) {
      if (fetched.first == key) newest = &package;
    }
    if (newest == nullptr) return std::nullopt;
    const auto& p = **newest;
    return js_runtime::LoadedPackageInfo{p.version, p.integrity, p.manifest.params, p.manifest.hosts, p.manifest.permissions};
  }
  std::vector<package::PackageKey> user_code_imports() const override { return user_code_imports_; }

  int resolve_calls = 0;

 private:
  // Keeps the order in which keys were first noted and drops repeats. The linear search is enough
  // for the few packages of a test.
  static void note_once(std::vector<package::PackageKey>& notes, const package::PackageKey& key) {
    if (std::find(notes.begin(), notes.end(), key) == notes.end()) notes.push_back(key);
  }

  std::vector<package::PackageKey> user_code_imports_;
  std::vector<package::PackageKey> scrubbed_;
  std::vector<package::PackageKey> away_;
  std::map<package::PackageKey, std::shared_ptr<const package::ResolvedPackage>> available_;
  std::map<std::pair<package::PackageKey, std::string>, std::shared_ptr<const package::ResolvedPackage>> fetched_;
};

// The manifest repeats the package's version. It is copied from package.version because the
// version parameter has been moved from by then. The rest of the manifest keeps its defaults, so a
// test changes fields such as importable on the returned value before adding it.
inline package::ResolvedPackage make_package(std::string owner, std::string name, std::string version,
                                    std::vector<package::PackageModule> modules) {
  package::ResolvedPackage package;
  package.owner = std::move(owner);
  package.package = std::move(name);
  package.version = std::move(version);
  package.integrity = "sha256-0000000000000000000000000000000000000000000000000000000000000000";
  package.manifest.version = package.version;
  package.modules = std::move(modules);
  return package;
}

}  // namespace korvel::script::modules::test
