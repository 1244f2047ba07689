#pragma once

// Filling a window's package graph: a rebuild from what is on disk (the lock
// and the local packages' manifests), then the registry's answers for the
// dependency edges and versions of registry packages. Works on any graph
// with the window graph's fields (`requirements`, `installed`, `local`,
// `enabled`, `versions`) and an edge type built from {key, range}.
//
// Keys of packages that left the lock and the local folder are pruned, so a
// removed package no longer holds up the packages it required. Edges are
// asked for again when the version in use moved since they were taken.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cloud/registry/resolved_package.h"
#include "core/package_plan/lock.h"
#include "script/package/permissions.h"

namespace korvel::package_plan {

// A registry package whose edges are to be asked for.
struct GraphAsk {
  std::string specifier;
  std::string owner;
  std::string name;
  std::optional<std::string> version;  // the pin; none for the latest
  friend bool operator==(const GraphAsk&, const GraphAsk&) = default;
};

// The version each specifier's edges were taken at.
using EdgeVersions = std::map<std::string, std::string>;

// The target of a local manifest's dependency text: the specifier without
// a version range or subpath, so it names the installed package.
std::string local_dependency_key(std::string_view text);

// The lock entries to resolve: those with no edges yet, and those whose
// version in use (the pin, else the last resolved version) differs from the
// one their edges were taken at.
std::vector<GraphAsk> graph_asks(const std::map<std::string, std::vector<std::string>>& edge_keys,
                                 const SharedPackageLock& lock, const EdgeVersions& edges_at);

// Whether a session of this lock runs the local package `name`: an enabled
// entry names it as "korvel://local/<name>" or, signed in, under the
// nickname. A local package the lock does not name never runs.
bool lock_runs_local(const SharedPackageLock& lock, std::string_view name, const std::optional<std::string>& nickname);

// `local_dependencies` gives a local package's manifest dependencies, or
// nothing when it does not read (its earlier edges are kept then). A local
// package's flag is the lock's (`lock_runs_local`), so what it requires is
// on only while the lock runs it.
template <class Graph>
void rebuild_graph(Graph& graph, const SharedPackageLock& lock, const std::vector<std::string>& local_names,
                   const std::optional<std::string>& nickname,
                   const std::function<std::optional<std::vector<std::string>>(std::string_view)>& local_dependencies) {
  using Edge = typename decltype(graph.requirements)::mapped_type::value_type;
  graph.installed.clear();
  graph.local.clear();
  for (const auto& entry : lock.packages) {
    graph.installed.insert(entry.specifier);
    graph.enabled[entry.specifier] = entry.enabled;
    if (entry.last_resolved_version) graph.versions[entry.specifier] = *entry.last_resolved_version;
  }
  for (const auto& name : local_names) {
    const std::string key = "local:" + name;
    graph.local.insert(key);
    graph.enabled[key] = lock_runs_local(lock, name, nickname);
    auto deps = local_dependencies(name);
    if (!deps) continue;
    std::vector<Edge> edges;
    for (const auto& text : *deps) edges.push_back(Edge{local_dependency_key(text), ""});
    graph.requirements[key] = std::move(edges);
  }
  auto live = [&](const std::string& key) { return graph.installed.contains(key) || graph.local.contains(key); };
  std::erase_if(graph.requirements, [&](const auto& kv) { return !live(kv.first); });
  std::erase_if(graph.enabled, [&](const auto& kv) { return !live(kv.first); });
  std::set<std::string> targets;
  for (const auto& [key, edges] : graph.requirements) {
    for (const auto& edge : edges) targets.insert(edge.key);
  }
  std::erase_if(graph.versions, [&](const auto& kv) { return !live(kv.first) && !targets.contains(kv.first); });
}

template <class Graph>
std::vector<GraphAsk> graph_asks(const Graph& graph, const SharedPackageLock& lock, const EdgeVersions& edges_at) {
  std::map<std::string, std::vector<std::string>> keys;
  for (const auto& [key, edges] : graph.requirements) {
    auto& out = keys[key];
    for (const auto& edge : edges) out.push_back(edge.key);
  }
  return graph_asks(keys, lock, edges_at);
}

// One registry answer applied: the specifier's version, its edges (those of
// the published dependencies, their ranges kept) and its consent mark.
template <class Graph>
void apply_graph_resolution(Graph& graph, std::set<std::string>& consent_needed, EdgeVersions& edges_at,
                            const SharedPackageLock& lock, const std::string& specifier,
                            const cloud::registry::ResolvedPackageWire& resolved,
                            const script::package::PackagePermissions& permissions) {
  using Edge = typename decltype(graph.requirements)::mapped_type::value_type;
  graph.versions[specifier] = resolved.version;
  std::vector<Edge> edges;
  for (const auto& dep : resolved.dependencies) {
    const std::string target = fmt::format("korvel://{}/{}", dep.owner_nickname, dep.name);
    edges.push_back(Edge{target, dep.range});
    graph.versions[target] = dep.resolved_version;
  }
  graph.requirements[specifier] = std::move(edges);
  edges_at[specifier] = resolved.version;
  const LockedPackage* entry = lock.find(specifier);
  const bool needs = entry && !entry->trusted &&
                     !permissions.is_within(entry->consented_permissions.value_or(script::package::PackagePermissions{}));
  if (needs) {
    consent_needed.insert(specifier);
  } else {
    consent_needed.erase(specifier);
  }
}

}  // namespace korvel::package_plan
