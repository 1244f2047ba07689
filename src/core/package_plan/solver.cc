/*
 * Builds a table holding the highest unpinned version requested in each compatibility class, then
 * answers what a request loads from that table. The graph walk and the per-package selection both
 * go through Solve::resolve, so they agree with each other. The walk resolves an edge's target
 * before queuing it, so it follows the versions that load, not those that were asked for.
 */
#include "core/package_plan/solver.h"

#include <algorithm>
#include <deque>
#include <set>

namespace korvel::package_plan {
namespace {

// Pre-release and build parts stay out of the key, so 1.0.0-beta and 1.0.0 fall in one class.
ClassKey class_key(std::string_view owner, std::string_view name, const Version& v) {
  if (v.major > 0) return {std::string(owner), std::string(name), v.major, 0, 0};
  if (v.minor > 0) return {std::string(owner), std::string(name), 0, v.minor, 0};
  return {std::string(owner), std::string(name), 0, 0, v.patch};
}

}  // namespace

Solve solve(const std::vector<DepRequirement>& requirements) {
  Solve out;
  for (const auto& r : requirements) {
    if (r.pinned) continue;
    auto v = Version::parse(r.version);
    if (!v) continue;
    // The version is passed as an lvalue and so copied, which leaves it intact for the comparison
    // and move below. Requests for 1.2.0, 1.5.1 and 1.3.0 in that order leave 1.5.1 in the table.
    auto [it, inserted] = out.classes_.try_emplace(class_key(r.owner, r.name, *v), *v);
    if (!inserted && it->second < *v) it->second = std::move(*v);
  }
  return out;
}

std::string Solve::resolve(const PackageKey& key, std::string_view version, bool pinned) const {
  if (pinned) return std::string(version);
  auto v = Version::parse(version);
  if (!v) return std::string(version);
  const auto it = classes_.find(class_key(key.owner, key.package, *v));
  // A class has no entry when its requests were all pinned, or when the key was not among the
  // requirements solved.
  if (it == classes_.end()) return std::string(version);
  return it->second.to_string();
}

std::vector<std::pair<PackageKey, std::vector<std::string>>> Solve::loaded_duplicates(
    const std::vector<DepRequirement>& roots, const std::vector<DepEdge>& edges) const {
  std::map<PackageKey, std::set<std::string>> reached;
  std::deque<std::pair<PackageKey, std::string>> queue;
  const auto record = [&](PackageKey key, std::string version) {
    // The set takes copies, and only a version new to it is queued; key and version may be moved
    // only after that insert.
    if (reached[key].insert(version).second) queue.emplace_back(std::move(key), std::move(version));
  };
  for (const auto& r : roots) {
    PackageKey key{r.owner, r.name};
    std::string version = resolve(key, r.version, r.pinned);
    record(std::move(key), std::move(version));
  }
  // Each (package, version) is queued once, so cycles end.
  while (!queue.empty()) {
    // The pair is moved into a local because pop_front destroys the queue's element while the loop
    // below still needs it.
    const auto [key, version] = std::move(queue.front());
    queue.pop_front();
    for (const auto& e : edges) {
      // Versions are matched as text, so an edge is followed only when its from_version is spelled
      // exactly as the resolved version.
      if (e.from_owner != key.owner || e.from_name != key.package || e.from_version != version) continue;
      PackageKey to{e.to_owner, e.to_name};
      std::string to_version = resolve(to, e.to_version, e.pinned);
      record(std::move(to), std::move(to_version));
    }
  }
  std::vector<std::pair<PackageKey, std::vector<std::string>>> out;
  for (auto& [key, versions] : reached) {
    // A root pinned to 1.2.3 beside another that unifies to 1.4.0 gives two entries here and is
    // reported.
    if (versions.size() >= 2) out.emplace_back(key, std::vector<std::string>(versions.begin(), versions.end()));
  }
  return out;
}

bool is_exact_pin(std::string_view range) {
  auto req = script::package::VersionReq::parse(range);
  if (!req || req->comparators.size() != 1) return false;
  const auto& c = req->comparators.front();
  return c.op == script::package::ReqOp::Exact && c.minor && c.patch;
}

std::map<PackageKey, std::string> selected_versions(const std::vector<DepRequirement>& requirements,
                                                    const Solve& solved) {
  std::map<PackageKey, std::string> out;
  for (const auto& r : requirements) {
    PackageKey key{r.owner, r.name};
    out.insert_or_assign(key, solved.resolve(key, r.version, r.pinned));
  }
  return out;
}

}  // namespace korvel::package_plan
