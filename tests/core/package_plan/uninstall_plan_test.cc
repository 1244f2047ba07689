// What goes with an uninstall, as a table over small locks: the installs
// that require the package (directly and through others), the requirement
// installs nothing else needs afterwards, and the ones something still needs.

#include "core/package_plan/uninstall_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::package_plan {
namespace {

using ::testing::ElementsAreArray;

// Unless told otherwise, the entry counts as chosen by the user, which keeps it from being swept
// as an orphan.
LockedPackage entry(std::string spec, bool as_requirement = false) {
  LockedPackage e;
  e.specifier = "korvel://o/" + spec;
  e.installed_as_requirement = as_requirement;
  return e;
}

// One row of the table. The order of the lock matters, because both result lists are expected in
// that order.
struct Case {
  const char* why;
  std::vector<LockedPackage> lock;
  // Maps an install to what it requires, so {"b", {"a"}} means b requires a. Installs without
  // requirements are left out.
  std::map<std::string, std::vector<std::string>> requires_of;  // short names
  std::string target;
  std::vector<std::string> requirers;
  std::vector<std::string> also_remove;
};

// Adds the same prefix as entry(), so the short names in the table match the specifiers in the
// lock.
std::vector<std::string> full(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back("korvel://o/" + n);
  return out;
}

TEST(UninstallPlan, FindsRequirersAndOrphanedRequirementsInLockOrder) {
  // In the lock c, a, b with c requiring b and b requiring a, removing a takes b, and b takes c. A
  // single pass in lock order would meet c before b was known to go, so the search has to repeat
  // or follow the links. The result is still listed as c, b. Orphans spread likewise: once a and b
  // go, nothing needs c. In the cycle, a is not reported as its own requirer.
  const std::vector<Case> cases = {
      {"nothing else installed", {entry("a")}, {}, "a", {}, {}},
      {"a direct requirer goes too", {entry("a"), entry("b")}, {{"b", {"a"}}}, "a", {"b"}, {}},
      {"a requirer of a requirer goes too, whatever its place in the lock",
       {entry("c"), entry("a"), entry("b")},
       {{"c", {"b"}}, {"b", {"a"}}},
       "a",
       {"c", "b"},
       {}},
      {"a requirement installed for the package alone goes",
       {entry("a"), entry("dep", true)},
       {{"a", {"dep"}}},
       "a",
       {},
       {"dep"}},
      {"a requirement another remaining install needs stays",
       {entry("a"), entry("other"), entry("dep", true)},
       {{"a", {"dep"}}, {"other", {"dep"}}},
       "a",
       {},
       {}},
      {"a chain of requirement-only installs goes whole",
       {entry("a"), entry("b", true), entry("c", true)},
       {{"a", {"b"}}, {"b", {"c"}}},
       "a",
       {},
       {"b", "c"}},
      {"a requirement the requirers alone needed goes with them",
       {entry("a"), entry("r"), entry("dep", true)},
       {{"r", {"a", "dep"}}},
       "a",
       {"r"},
       {"dep"}},
      {"an install the user chose is never swept as an orphan", {entry("a"), entry("chosen")}, {{"a", {"chosen"}}}, "a",
       {}, {}},
      {"a requires cycle ends", {entry("a"), entry("b")}, {{"a", {"b"}}, {"b", {"a"}}}, "a", {"b"}, {}},
  };
  for (const auto& c : cases) {
    RequiresMap requires_of;
    // Both sides of the relation need full specifiers, since the plan compares them with those in
    // the lock.
    for (const auto& [from, to] : c.requires_of) requires_of["korvel://o/" + from] = full(to);
    const auto plan = plan_uninstall(c.lock, requires_of, "korvel://o/" + c.target);
    // ElementsAreArray also compares order, so a correct set in the wrong order fails.
    EXPECT_THAT(plan.requirers, ElementsAreArray(full(c.requirers))) << c.why;
    EXPECT_THAT(plan.also_remove, ElementsAreArray(full(c.also_remove))) << c.why;
  }
}

}  // namespace
}  // namespace korvel::package_plan
