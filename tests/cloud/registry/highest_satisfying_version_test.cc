/*
 * Checks how one version text is picked from a registry's list: the highest that parses, is
 * neither yanked nor deleted, and is allowed by the range. Short table entries go through items()
 * to become the list the template takes, with the script package's version and range types as its
 * arguments. Three outcomes are kept apart: a chosen text, a success holding no text when nothing
 * fits, and an error when the range does not parse.
 */
#include "cloud/registry/highest_satisfying_version.h"

#include <gtest/gtest.h>

#include "script/package/semver.h"

namespace korvel::cloud::registry {
namespace {

// The program's version component, as the publisher hands it in.
using Version = script::package::Version;
using Range = script::package::VersionReq;

struct Entry {
  std::string version;
  bool yanked = false;
  bool deleted = false;
};

struct Case {
  std::vector<Entry> entries;
  std::optional<std::string> range;
  std::optional<std::string> expected;  // none: nothing allowed
  const char* why;
};

// The second field is left at its default, as no check here depends on it.
std::vector<VersionListItem> items(const std::vector<Entry>& entries) {
  std::vector<VersionListItem> out;
  for (const auto& e : entries) out.push_back({e.version, {}, e.yanked, e.deleted});
  return out;
}

TEST(HighestSatisfyingVersion, PicksTheNewestUsableAllowedEntryAsListed) {
  // In the row for "^1", 2.0.0 is out of range and 1.10.0 beats 1.9.9 because 10 is more than 9,
  // though as text it sorts lower. The rows with build metadata try both list orders, so the
  // choice cannot come from position.
  const std::vector<Case> cases = {
      {{{"1.0.0"}, {"1.2.0"}, {"2.0.0-beta.1"}, {"1.2.0"}},
       std::nullopt,
       "1.2.0",
       "no range: pre-releases are never chosen"},
      {{{"1.9.9"}, {"2.0.0"}, {"1.10.0"}}, "^1", "1.10.0", "numeric, not text, order"},
      {{{"2.0.0-beta.2"}, {"2.0.0-alpha"}},
       ">=2.0.0-beta.1",
       "2.0.0-beta.2",
       "a range naming a pre-release of the same version allows it"},
      {{{"2.0.0-beta.2"}}, ">=1.0.0", std::nullopt, "a pre-release the range does not name"},
      {{{"1.5.0", true}}, "^1", std::nullopt, "a yanked entry is never returned"},
      {{{"1.5.0", false, true}, {"1.4.0"}}, "^1", "1.4.0", "nor a deleted one"},
      {{{"v1.0.0"}, {"1.0"}}, std::nullopt, std::nullopt, "texts that are no versions are skipped"},
      {{{"1.0.0+a"}, {"1.0.0+b"}}, std::nullopt, "1.0.0+b", "build metadata breaks the tie"},
      {{{"1.0.0+b"}, {"1.0.0+a"}}, std::nullopt, "1.0.0+b", "whichever comes first"},
      {{{"0.2.9"}, {"0.3.1"}, {"0.2.3"}}, "^0.2.3", "0.2.9", "a caret on zero major stays in its minor"},
      {{{"1.2.3"}, {"1.2.9"}, {"1.3.0"}}, "~1.2.3", "1.2.9", "a tilde stays in its minor"},
      {{{"1.0.0"}, {"3.0.0"}, {"2.5.0"}}, ">=1.0.0, <3.0.0", "2.5.0", "every comparator must allow it"},
      {{{"1.2.0"}, {"1.3.0"}}, "=1.2", "1.2.0", "an exact partial version"},
      {{{"1.1.0"}, {"2.0.0"}}, "*", "2.0.0", "a wildcard alone is every stable version"},
      {{}, std::nullopt, std::nullopt, "an empty list gives nothing"},
  };
  for (const auto& c : cases) {
    const auto list = items(c.entries);
    auto r = highest_satisfying_version<Version, Range>(list, c.range);
    // Finding nothing is still a success, so this holds for the rows that expect no version too.
    ASSERT_TRUE(r) << c.why << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected) << c.why;
  }
}

TEST(HighestSatisfyingVersion, ARangeThatDoesNotParseIsAnErrorWhateverTheList) {
  for (const char* range : {"", "^^1", "1.2.3.4"}) {
    // With no entries there is nothing to compare, yet the range must still be parsed. The extra
    // parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_FALSE((highest_satisfying_version<Version, Range>({}, std::string_view(range)))) << range;
    const auto list = items({{"1.0.0"}});
    EXPECT_FALSE((highest_satisfying_version<Version, Range>(list, std::string_view(range)))) << range;
  }
}

TEST(HighestSatisfyingVersion, ReturnsTheTextAsListedNotAReformattedVersion) {
  // A text rebuilt from parsed numbers could lose the zeros of "007". The range names 1.0.0-rc.1
  // itself, which is what lets this pre-release through.
  const auto list = items({{"1.0.0-rc.1+build.007"}});
  auto r = highest_satisfying_version<Version, Range>(list, std::string_view(">=1.0.0-rc.1"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "1.0.0-rc.1+build.007");
}

}  // namespace
}  // namespace korvel::cloud::registry
