/*
 * Checks how requested package versions are merged so that compatible requests load one version,
 * and how packages that still load in several versions are reported. A test feeds requirements to
 * solve(), then asks the result what a request resolves to, or has loaded_duplicates() walk from
 * the root requirements along dependency edges. The walk applies the same rewriting as resolve(),
 * so the requirements given to solve() decide which edges are followed. Pinned requirements stay
 * outside the merging throughout.
 */
#include "core/package_plan/solver.h"

#include <gtest/gtest.h>

namespace korvel::package_plan {
namespace {

DepRequirement req(std::string version, bool pinned = false, std::string name = "ui") {
  return {"acme", std::move(name), std::move(version), pinned};
}

TEST(PackageSolver, UnifiesWithinCompatibilityClassesOnly) {
  struct Row {
    std::vector<std::string> versions;
    std::string request;
    std::string loads;
  };
  // Versions share a class when their leftmost non-zero number agrees, and the highest in the
  // class is loaded: 1.2.0 moves to 1.4.1 but not to 2.0.0, 0.3.9 does not move to 0.4.0, and
  // 0.0.1 stands alone. A pre-release ranks below its own release yet above 1.3.9. The request
  // need not be among the inputs, as 1.1.0 shows. Text that is not a full version, or has no
  // class, comes back unchanged.
  const Row rows[] = {
      {{"1.2.0", "1.4.1", "2.0.0"}, "1.2.0", "1.4.1"},
      {{"1.2.0", "1.4.1", "2.0.0"}, "1.4.1", "1.4.1"},
      {{"1.2.0", "1.4.1", "2.0.0"}, "2.0.0", "2.0.0"},
      {{"0.3.1", "0.3.9"}, "0.3.1", "0.3.9"},
      {{"0.3.9", "0.4.0"}, "0.3.9", "0.3.9"},
      {{"0.3.9", "0.4.0"}, "0.4.0", "0.4.0"},
      {{"0.0.1", "0.0.2"}, "0.0.1", "0.0.1"},
      {{"1.4.0-beta.2", "1.4.0"}, "1.4.0-beta.2", "1.4.0"},
      {{"1.4.0-beta.2", "1.3.9"}, "1.3.9", "1.4.0-beta.2"},
      {{"1.0.0+b", "1.0.0+a"}, "1.0.0", "1.0.0+b"},
      {{"1.2.0"}, "latest", "latest"},
      {{"1.2.0"}, "^1.2", "^1.2"},
      {{"1.2.0", "1.3.0"}, "1.1.0", "1.3.0"},
      {{"2.0.0"}, "1.0.0", "1.0.0"},
  };
  for (const auto& row : rows) {
    std::vector<DepRequirement> reqs;
    for (const auto& v : row.versions) reqs.push_back(req(v));
    const auto s = solve(reqs);
    EXPECT_EQ(s.resolve({"acme", "ui"}, row.request, false), row.loads) << row.request;
  }
}

TEST(PackageSolver, LeavesPinsAndForeignSpellingsAlone) {
  // The pin on 1.2.0 does not hold back others: an unpinned request for 1.2.0 still moves to
  // 1.4.1. Package keys are case-sensitive, so "Acme" finds no class.
  const auto s = solve({req("1.2.0", true), req("1.4.1")});
  EXPECT_EQ(s.resolve({"acme", "ui"}, "1.2.0", true), "1.2.0");
  EXPECT_EQ(s.resolve({"acme", "ui"}, "1.2.0", false), "1.4.1");
  EXPECT_EQ(s.resolve({"Acme", "ui"}, "1.2.0", false), "1.2.0");

  // A pin contributes no class, so a lone pin leaves the solution empty.
  const auto only_pin = solve({req("1.2.0", true)});
  EXPECT_TRUE(only_pin.classes().empty());

  // The pinned 1.2.0 loads beside the merged 1.4.1, which makes the package a duplicate even
  // without edges.
  const auto dups = s.loaded_duplicates({req("1.2.0", true), req("1.4.1")}, {});
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].first, (PackageKey{"acme", "ui"}));
  EXPECT_EQ(dups[0].second, (std::vector<std::string>{"1.2.0", "1.4.1"}));
}

TEST(PackageSolver, ReportsPackagesLoadedInMoreThanOneVersion) {
  const std::vector<DepRequirement> roots = {{"acme", "a", "1.0.0"}, {"acme", "b", "1.0.0"}};
  // An edge lists the requiring package and its version first, then the required package and its
  // version, then an optional pin flag.
  const std::vector<DepEdge> edges = {{"acme", "a", "1.0.0", "acme", "lib", "2.0.0"},
                                      {"acme", "b", "1.0.0", "acme", "lib", "3.1.0"}};
  std::vector<DepRequirement> all = roots;
  // The edge targets have to be passed to solve() as well as the roots. 2.0.0 and 3.1.0 lie in
  // different classes, so both remain.
  all.push_back({"acme", "lib", "2.0.0"});
  all.push_back({"acme", "lib", "3.1.0"});
  const auto dups = solve(all).loaded_duplicates(roots, edges);
  ASSERT_EQ(dups.size(), 1u);
  EXPECT_EQ(dups[0].first, (PackageKey{"acme", "lib"}));
  EXPECT_EQ(dups[0].second, (std::vector<std::string>{"2.0.0", "3.1.0"}));
}

TEST(PackageSolver, DuplicatesWalkEndsOnCyclesAndSortsVersionsAsText) {
  const std::vector<DepRequirement> roots = {{"acme", "a", "1.0.0"}};
  // Each package leads back to the other, so the walk must remember what it has visited or it
  // would not end.
  const std::vector<DepEdge> cycle = {{"acme", "a", "1.0.0", "acme", "lib", "1.0.0"},
                                      {"acme", "lib", "1.0.0", "acme", "a", "1.0.0"}};
  EXPECT_TRUE(solve({{"acme", "a", "1.0.0"}, {"acme", "lib", "1.0.0"}}).loaded_duplicates(roots, cycle).empty());

  // Pinned edges keep their versions; the report orders them byte-wise.
  const std::vector<DepEdge> pins = {{"acme", "a", "1.0.0", "zed", "x", "1.9.0", true},
                                     {"acme", "a", "1.0.0", "zed", "x", "1.10.0", true},
                                     {"acme", "a", "1.0.0", "beta", "y", "0.1.0", true},
                                     {"acme", "a", "1.0.0", "beta", "y", "0.2.0", true}};
  // With nothing to solve there are no classes, and the pins alone decide what loads. Packages are
  // sorted by key, so beta precedes zed although its edges come later. "1.10.0" precedes "1.9.0"
  // because '1' sorts before '9' in the third character.
  const auto dups = solve({}).loaded_duplicates(roots, pins);
  ASSERT_EQ(dups.size(), 2u);
  EXPECT_EQ(dups[0].first, (PackageKey{"beta", "y"}));
  EXPECT_EQ(dups[1].first, (PackageKey{"zed", "x"}));
  EXPECT_EQ(dups[1].second, (std::vector<std::string>{"1.10.0", "1.9.0"}));
}

TEST(PackageSolver, MatchesEdgesByTheRewrittenVersion) {
  // a@1.0.0 is moved to 1.2.0; only edges written from 1.2.0 are followed.
  const std::vector<DepRequirement> reqs = {{"acme", "a", "1.0.0"}, {"acme", "a", "1.2.0"}};
  // Following the two edges from 1.0.0 would load lib twice and report a duplicate; from 1.2.0
  // only lib 3.0.0 is reached.
  const std::vector<DepEdge> edges = {{"acme", "a", "1.0.0", "acme", "lib", "1.0.0", true},
                                      {"acme", "a", "1.0.0", "acme", "lib", "2.0.0", true},
                                      {"acme", "a", "1.2.0", "acme", "lib", "3.0.0", true}};
  const auto s = solve(reqs);
  EXPECT_TRUE(s.loaded_duplicates({{"acme", "a", "1.0.0"}}, edges).empty());
  EXPECT_EQ(selected_versions(reqs, s), (std::map<PackageKey, std::string>{{{"acme", "a"}, "1.2.0"}}));
}

TEST(PackageSolver, ExactPins) {
  struct Row {
    const char* range;
    bool pin;
  };
  // A pin is one '=' followed by a complete version, with a space or a pre-release suffix allowed.
  // A missing part, a wildcard or a second comparator makes it a range.
  const Row rows[] = {{"=1.2.3", true},   {"=1.2.3-beta.1", true},   {"= 1.2.3", true},
                      {"1.2.3", false},   {"^1.2.3", false},         {"=1.2", false},
                      {">=1.2.3", false}, {"=1.2.3, <2.0.0", false}, {"latest", false},
                      {"", false},        {"=1.2.*", false},         {"*", false}};
  for (const auto& row : rows) EXPECT_EQ(is_exact_pin(row.range), row.pin) << row.range;
}

}  // namespace
}  // namespace korvel::package_plan
