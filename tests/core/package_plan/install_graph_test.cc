// Filling a package graph from the lock, the local manifests and the
// registry's answers: pruning, local edges, re-asking after an update, the
// consent mark.

#include "core/package_plan/install_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::package_plan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The equality is what lets ElementsAre compare whole edges, the range included.
struct Edge {
  std::string key;
  std::string range;
  friend bool operator==(const Edge&, const Edge&) = default;
};

// The functions under test accept this type although it is private to the test, so they are
// templates that use its members by name. Renaming or retyping a member breaks them at compile
// time.
struct Graph {
  std::map<std::string, std::vector<Edge>> requirements;
  std::set<std::string> installed;
  std::set<std::string> local;
  std::map<std::string, bool> enabled;
  std::map<std::string, std::string> versions;
};

// The version is optional because an entry may not have been resolved yet.
LockedPackage entry(std::string specifier, std::optional<std::string> version, bool enabled = true) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  e.last_resolved_version = std::move(version);
  e.enabled = enabled;
  return e;
}

cloud::registry::ResolvedPackageWire answer(std::string version,
                                            std::vector<cloud::registry::ResolvedDependency> deps = {}) {
  cloud::registry::ResolvedPackageWire w;
  w.version = std::move(version);
  w.dependencies = std::move(deps);
  return w;
}

// Stands for a local package without a readable manifest. The tests that use it pass an empty list
// of local packages.
const auto no_local = [](std::string_view) { return std::optional<std::vector<std::string>>(); };

TEST(InstallGraph, LocalEdgesNameTheInstalledPackageWithoutARange) {
  Graph g;
  SharedPackageLock lock;
  lock.packages = {entry("korvel://o/lib", "1.0.0")};
  // The lookup gives the specifiers a local package requires. The "@^1" is cut off and not kept as
  // the edge's range, and "other" gets an edge although the lock does not hold it.
  rebuild_graph(g, lock, {"mine"}, std::nullopt, [](std::string_view) {
    return std::optional<std::vector<std::string>>({"korvel://o/lib@^1", "korvel://o/other"});
  });
  EXPECT_THAT(g.requirements["local:mine"], ElementsAre(Edge{"korvel://o/lib", ""}, Edge{"korvel://o/other", ""}));
}

TEST(InstallGraph, KeysOfPackagesThatLeftArePruned) {
  Graph g;
  SharedPackageLock lock;
  lock.packages = {entry("korvel://o/a", "1.0.0"), entry("korvel://o/b", "1.0.0")};
  rebuild_graph(g, lock, {}, std::nullopt, no_local);
  std::set<std::string> consent;
  EdgeVersions at;
  // Gives "a" an edge to "b", so that the rebuild below has requirements to remove and not only a
  // version and a switch.
  apply_graph_resolution(g, consent, at, lock, "korvel://o/a", answer("1.0.0", {{"o", "b", "^1", "1.0.0"}}), {});
  // Only the lock changes here. The rebuild works on the graph that is already filled and has to
  // drop what the lock no longer names, while "b" stays.
  lock.packages.erase(lock.packages.begin());
  rebuild_graph(g, lock, {}, std::nullopt, no_local);
  EXPECT_FALSE(g.requirements.contains("korvel://o/a"));
  EXPECT_FALSE(g.enabled.contains("korvel://o/a"));
  EXPECT_FALSE(g.versions.contains("korvel://o/a"));
  EXPECT_TRUE(g.versions.contains("korvel://o/b"));
}

TEST(InstallGraph, EdgesAreAskedForAgainWhenTheVersionInUseMoved) {
  Graph g;
  SharedPackageLock lock;
  lock.packages = {entry("korvel://o/a", "1.0.0"), entry("local-ish", "1.0.0")};
  rebuild_graph(g, lock, {}, std::nullopt, no_local);
  EdgeVersions at;
  EXPECT_THAT(graph_asks(g, lock, at), ElementsAre(GraphAsk{"korvel://o/a", "o", "a", std::nullopt}));
  std::set<std::string> consent;
  // The answer has no dependencies, so an empty edge list cannot be the sign that a package was
  // never asked about. What counts is the version noted in the EdgeVersions.
  apply_graph_resolution(g, consent, at, lock, "korvel://o/a", answer("1.0.0"), {});
  EXPECT_THAT(graph_asks(g, lock, at), IsEmpty()) << "asked once per version";
  lock.packages[0].last_resolved_version = "1.1.0";
  // The rebuild brings the new version into the graph; the noted version is still 1.0.0, and the
  // difference causes the new ask.
  rebuild_graph(g, lock, {}, std::nullopt, no_local);
  EXPECT_THAT(graph_asks(g, lock, at), ElementsAre(GraphAsk{"korvel://o/a", "o", "a", std::nullopt}));
}

TEST(InstallGraph, AnAnswerBeyondTheRecordedConsentMarksTheEntry) {
  Graph g;
  SharedPackageLock lock;
  lock.packages = {entry("korvel://o/a", "1.0.0")};
  script::package::PackagePermissions asks;
  asks.net = {"a.org"};
  std::set<std::string> consent;
  EdgeVersions at;
  // The entry has no recorded consent, so asking for any host goes beyond it.
  apply_graph_resolution(g, consent, at, lock, "korvel://o/a", answer("1.0.0"), asks);
  EXPECT_THAT(consent, ElementsAre("korvel://o/a"));
  lock.packages[0].consented_permissions = asks;
  // The same answer, now covered by the consent, takes the mark away again: each answer sets or
  // clears it, so the set needs no separate cleanup.
  apply_graph_resolution(g, consent, at, lock, "korvel://o/a", answer("1.0.0"), asks);
  EXPECT_THAT(consent, IsEmpty());
}

}  // namespace
}  // namespace korvel::package_plan
