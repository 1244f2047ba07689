// The registry provider's closure walks: solving the closure of a set of
// roots, and capping one package to the highest version whose closure the
// user consented to and this program can run.

#include <algorithm>

#include <fmt/format.h>

#include "core/package_plan/blocking_call.h"
#include "core/package_plan/registry_provider.h"

namespace korvel::package_plan {

using script::package::PackageKey;

namespace {

// Gives nothing when the record's manifest does not parse. The walks take dependencies from the
// record itself, so those are followed either way.
std::optional<script::package::PackageManifest> manifest_of(const cloud::registry::ResolvedPackageWire& record) {
  auto manifest = script::package::PackageManifest::from_json(record.manifest);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// One package still to be asked for. An empty request leaves the version to the registry, exact
// says that a pin or a cap fixes it, and root marks a package the caller named, whose params and
// floor solve_inner records.
struct WorkItem {
  PackageKey key;
  std::optional<std::string> request;
  bool exact = false;
  bool root = false;
};

}  // namespace

void RegistryPackageProvider::solve(const std::vector<std::string>& specifiers) { solve_inner(specifiers, {}); }

void RegistryPackageProvider::solve_capped(const CappedRequirement& capped) {
  // The cap is an exact requirement, "=<version>".
  std::string version = capped.requirement;
  // "=1.4.2" becomes "1.4.2", as solve_inner passes the cap to the registry as a bare version. The
  // map's key is the root's own specifier, by which solve_inner finds the cap again.
  if (version.starts_with('=')) version.erase(0, 1);
  solve_inner({capped.specifier}, {{capped.specifier, version}});
}

void RegistryPackageProvider::solve_inner(const std::vector<std::string>& roots,
                                          const std::map<std::string, std::string>& caps) {
  // Results are gathered in locals and moved into the members at the end, so the previous ones
  // stand while the registry is being asked.
  std::vector<DepRequirement> requirements;
  std::vector<DepRequirement> loaded_roots;
  std::vector<DepEdge> edges;
  std::vector<DeclaredParams> params;
  std::vector<DeclaredFloor> floors;
  script::package::PackagePermissions permissions;
  std::set<std::tuple<std::string, std::string, std::string>> visited;
  std::vector<WorkItem> work;

  for (const auto& root : roots) {
    auto spec = script::package::KorvelSpecifier::parse(root);
    if (!spec) continue;
    WorkItem item{spec->package_key(), std::nullopt, false, true};
    // A cap goes before a pin in the lock. With neither, the request stays empty and the root is
    // not exact.
    if (auto cap = caps.find(root); cap != caps.end()) {
      item.request = cap->second;
      item.exact = true;
    } else if (const auto* entry = lock_->find(root)) {
      if (const auto* pin = std::get_if<UpdatePinned>(&entry->mode)) {
        item.request = pin->version;
        item.exact = true;
      }
    }
    work.push_back(std::move(item));
  }

  while (!work.empty()) {
    WorkItem item = std::move(work.back());
    work.pop_back();
    // A member the registry will not give is left out and the walk goes on; the requirement its
    // dependant recorded for it stays.
    auto record = ask_registry(item.key, item.request);
    if (!record) continue;
    const std::string& version = record->version;
    requirements.push_back({item.key.owner, item.key.package, version, item.exact});
    const auto manifest = manifest_of(*record);
    if (item.root) {
      loaded_roots.push_back({item.key.owner, item.key.package, version, item.exact});
      if (manifest) {
        const std::string label = fmt::format("korvel://{}/{}", item.key.owner, item.key.package);
        if (!manifest->params.empty()) params.push_back({label, manifest->params});
        if (manifest->min_korvel_version) floors.push_back({item.key, manifest->min_korvel_version});
      }
    }
    // This follows the requirement and root records, so a version met twice records both arrivals,
    // which can differ in exact, while its permissions and dependencies are taken once. It also
    // ends cycles: if A 1.0 needs B 2.0 and that needs A 1.0, the walk stops here at the second A
    // 1.0.
    if (!visited.insert({item.key.owner, item.key.package, version}).second) continue;
    if (manifest) permissions.merge(manifest->permissions);
    for (const auto& dep : record->dependencies) {
      if (dep.owner_nickname.empty()) continue;
      const bool exact = is_exact_pin(dep.range);
      requirements.push_back({dep.owner_nickname, dep.name, dep.resolved_version, exact});
      edges.push_back({item.key.owner, item.key.package, version, dep.owner_nickname, dep.name, dep.resolved_version,
                       exact});
      // Asks for the version the registry already resolved for this dependency, not for its range.
      work.push_back({PackageKey{dep.owner_nickname, dep.name}, dep.resolved_version, exact, false});
    }
  }

  // The namespace is spelled out because the member function solve hides the free one here.
  Solve solved = package_plan::solve(requirements);
  std::map<PackageKey, std::string> chosen;
  for (const auto& root : loaded_roots) {
    PackageKey key{root.owner, root.name};
    chosen[key] = solved.resolve(key, root.version, root.pinned);
  }
  std::vector<CoexistingVersions> duplicates;
  // Like resolve above, this has to run before solved is moved into solve_.
  for (auto& [key, versions] : solved.loaded_duplicates(loaded_roots, edges)) {
    duplicates.push_back({key.package, std::move(versions)});
  }
  duplicates_ = std::move(duplicates);
  root_versions_ = std::move(chosen);
  root_params_ = std::move(params);
  version_floors_ = std::move(floors);
  permission_union_ = std::move(permissions);
  solve_ = std::move(solved);
}

// The permissions and program floor of one version's closure. A member the
// registry would not give counts against the candidate: consent cannot
// cover what could not be seen.
RegistryPackageProvider::ClosureView RegistryPackageProvider::closure_union_for(const PackageKey& key,
                                                                               const std::string& version) {
  ClosureView view;
  std::vector<std::pair<PackageKey, std::string>> stack{{key, version}};
  std::set<std::tuple<std::string, std::string, std::string>> visited;
  // Versions count apart: 1.0 and 2.0 of one package are both visited and both add their
  // permissions. A repeat of the same version is skipped, which ends cycles.
  while (!stack.empty()) {
    auto [member, at] = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert({member.owner, member.package, at}).second) continue;
    auto record = ask_registry(member, at);
    if (!record) {
      // The walk goes on, as cap_version still holds what was seen of the version in use against
      // the grant.
      view.complete = false;
      continue;
    }
    if (auto manifest = manifest_of(*record)) {
      view.permissions.merge(manifest->permissions);
      view.floor.fold(member.package, manifest->min_korvel_version);
    }
    for (const auto& dep : record->dependencies) {
      if (dep.owner_nickname.empty()) continue;
      stack.push_back({PackageKey{dep.owner_nickname, dep.name}, dep.resolved_version});
    }
  }
  return view;
}

std::vector<std::string> RegistryPackageProvider::cap_candidates(const PackageKey& key, const LockedPackage* entry) {
  if (entry) {
    // A pin is the sole candidate and needs no registry call; if cap_version turns it down, no
    // other version is tried.
    if (const auto* pin = std::get_if<UpdatePinned>(&entry->mode)) return {pin->version};
  }
  auto latest = ask_registry(key, std::nullopt);
  if (!latest) {
    // When the registry gives no latest version, the one the lock last resolved is the sole
    // candidate; without it there is none.
    if (entry && entry->last_resolved_version) return {*entry->last_resolved_version};
    return {};
  }
  auto listed = ask_versions(latest->package_id);
  if (!listed) return {latest->version};
  // A yank keeps new installs off a version, not the installs that run it:
  // the version the lock last resolved stays a candidate when yanked.
  std::optional<script::package::Version> in_use;
  if (entry && entry->last_resolved_version) {
    if (auto v = script::package::Version::parse(*entry->last_resolved_version)) in_use = std::move(*v);
  }
  std::vector<script::package::Version> versions;
  for (const auto& item : *listed) {
    if (item.deleted) continue;
    auto v = script::package::Version::parse(item.version);
    // Listed versions 1.0.0, 1.1.0 and a yanked 1.2.0 give 1.1.0, 1.0.0; if the lock last resolved
    // 1.2.0, they give 1.2.0, 1.1.0, 1.0.0. A deleted version was dropped above even when in use.
    if (!v || (item.yanked && (!in_use || *v != *in_use))) continue;
    versions.push_back(std::move(*v));
  }
  std::stable_sort(versions.begin(), versions.end());
  // Highest first, as cap_version takes the first candidate that passes.
  std::reverse(versions.begin(), versions.end());
  std::vector<std::string> out;
  out.reserve(versions.size());
  for (const auto& v : versions) out.push_back(v.to_string());
  return out;
}

CapOutcome RegistryPackageProvider::cap_version(std::string_view specifier,
                                                const script::package::PackagePermissions& granted) {
  auto spec = script::package::KorvelSpecifier::parse(specifier);
  if (!spec) return NoUsableVersion{};
  const PackageKey key = spec->package_key();
  const LockedPackage* entry = lock_->find(specifier);
  const std::optional<std::string> last_resolved = entry ? entry->last_resolved_version : std::nullopt;
  const auto candidates = cap_candidates(key, entry);
  if (candidates.empty()) return NoUsableVersion{};

  const auto running = running_korvel_release();
  std::optional<std::string> first_refusal;
  // Say 1.2.0 asks for more than was granted and 1.1.0 needs a newer program: 1.2.0 is skipped,
  // 1.1.0 leaves its refusal, and 1.0.0, if it passes, is returned as "=1.0.0" and the refusal is
  // dropped.
  for (const auto& candidate : candidates) {
    const ClosureView view = closure_union_for(key, candidate);
    // The version already in use may run when its closure is out of sight
    // (the registry is out of reach): the user consented to it before.
    if (!view.complete && candidate != last_resolved) continue;
    // Tested before the floor, so a refusal is remembered only for a version whose permissions fit
    // the grant.
    if (!view.permissions.is_within(granted)) continue;
    auto refusal = view.floor.refusal(running);
    if (!refusal) return CappedRequirement{std::string(specifier), "=" + candidate};
    if (!first_refusal) first_refusal = std::move(refusal);
  }
  if (first_refusal) return CapRefused{*first_refusal};
  // Also the answer when each candidate's closure was incomplete and none was the version in use.
  return PermissionsGap{};
}

}  // namespace korvel::package_plan
