/*
 * Ties the lock's specifier strings to the package graph. local_dependency_key turns a manifest's
 * dependency text into a graph key, lock_runs_local supplies a local package's enabled flag, and
 * graph_asks picks the registry packages to query; the templates in the header call them.
 * Specifiers are split at their last "/", with the owner before it and the name after.
 */
#include "core/package_plan/install_graph.h"

namespace korvel::package_plan {

std::string local_dependency_key(std::string_view text) {
  constexpr std::string_view prefix = "korvel://";
  if (!text.starts_with(prefix)) return std::string(text);
  // The range follows the last "@" after the owner and name.
  const auto at = text.find('@', prefix.size());
  std::string_view key = at == std::string_view::npos ? text : text.substr(0, at);
  return std::string(key);
}

bool lock_runs_local(const SharedPackageLock& lock, std::string_view name, const std::optional<std::string>& nickname) {
  const auto names_it = [&](std::string_view specifier) {
    constexpr std::string_view prefix = "korvel://";
    if (!specifier.starts_with(prefix)) return false;
    specifier.remove_prefix(prefix.size());
    const auto slash = specifier.rfind('/');
    if (slash == std::string_view::npos || specifier.substr(slash + 1) != name) return false;
    const auto owner = specifier.substr(0, slash);
    return owner == "local" || (nickname && owner == *nickname);
  };
  return std::any_of(lock.packages.begin(), lock.packages.end(),
                     [&](const LockedPackage& entry) { return entry.enabled && names_it(entry.specifier); });
}

std::vector<GraphAsk> graph_asks(const std::map<std::string, std::vector<std::string>>& edge_keys,
                                 const SharedPackageLock& lock, const EdgeVersions& edges_at) {
  std::vector<GraphAsk> asks;
  for (const auto& entry : lock.packages) {
    constexpr std::string_view prefix = "korvel://";
    std::string_view text = entry.specifier;
    if (!text.starts_with(prefix)) continue;
    text.remove_prefix(prefix.size());
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) continue;
    std::optional<std::string> pin;
    if (const auto* pinned = std::get_if<UpdatePinned>(&entry.mode)) pin = pinned->version;
    if (edge_keys.contains(entry.specifier)) {
      // The pin wins over the last resolved version. With edges taken at 1.0.0, a pin of 1.1.0
      // asks again, while no pin and a last resolved 1.0.0 does not.
      const std::optional<std::string> in_use = pin ? pin : entry.last_resolved_version;
      const auto taken = edges_at.find(entry.specifier);
      // Edges from a local manifest, or of a version not known yet, stay.
      if (!in_use || taken == edges_at.end() || taken->second == *in_use) continue;
    }
    asks.push_back({entry.specifier, std::string(text.substr(0, slash)), std::string(text.substr(slash + 1)), pin});
  }
  return asks;
}

}  // namespace korvel::package_plan
