/*
 * Checks strict semantic versions and the comma-separated requirements matched against them.
 * Versions are parsed, written back and ordered first, since the requirement tests rely on parsed
 * versions. Requirements are then tried from a table of matches and misses, followed by texts that
 * must not parse.
 */
#include "script/package/semver.h"

#include <gtest/gtest.h>

namespace korvel::script::package {
namespace {

TEST(Version, ParsesStrictSemverAndWritesItBackCanonically) {
  // The largest number taken is 18446744073709551615, which is 2^64 - 1; one more is refused in
  // the next test. Build metadata may have leading zeros, as in 007, but the version numbers and a
  // numeric pre-release part may not.
  for (const char* text : {"0.0.0", "1.2.3", "10.20.30", "1.4.0-beta.2", "1.0.0-alpha-1.0", "1.0.0+build.007",
                           "1.0.0-rc.1+sha.5114f85", "18446744073709551615.0.0"}) {
    auto v = Version::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error().message();
    EXPECT_EQ(v->to_string(), text);
  }
}

TEST(Version, RefusesWhatSemverDoesNot) {
  for (const char* text :
       {"", "1", "1.2", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
        "1.2.3+a_b", " 1.2.3", "1.2.3 ", "latest", "^1.2", "18446744073709551616.0.0", "1.2.3.4"}) {
    EXPECT_FALSE(Version::parse(text)) << text;
  }
}

TEST(Version, OrdersByPrecedenceThenBuild) {
  // Each row is strictly below the next.
  const char* ascending[] = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.10",   "1.0.0+build.a",
                             "1.0.1",         "1.9.0",         "1.10.0",           "2.0.0"};
  // Comparing neighbours is enough to fix the order of the row. Numeric parts compare as numbers,
  // so beta.2 is below beta.11, and they rank below words, so alpha.1 is below alpha.beta. Build
  // parts follow the same pattern.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = Version::parse(ascending[i]);
    auto b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b) << ascending[i] << " < " << ascending[i + 1];
  }
  // Precedence leaves build metadata out, so these two are equal here although operator< tells
  // builds apart.
  EXPECT_TRUE(compare_precedence(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b")) == 0);
}

struct MatchRow {
  const char* req;
  const char* version;
  bool matches;
};

TEST(VersionReq, FollowsCaretTildeAndComparatorRules) {
  // A caret holds the leftmost non-zero number: ^0.3.1 ends before 0.4.0 and ^0.0.3 admits only
  // 0.0.3. A partial version stands for its whole line, so >1.2 starts at 1.3.0 and <=1.2 still
  // admits 1.2.9.
  const MatchRow rows[] = {
      // A bare version is a caret requirement.
      {"1.2.3", "1.2.3", true},
      {"1.2.3", "1.9.0", true},
      {"1.2.3", "2.0.0", false},
      {"1.2.3", "1.2.2", false},
      {"^0.3.1", "0.3.9", true},
      {"^0.3.1", "0.4.0", false},
      {"^0.0.3", "0.0.3", true},
      {"^0.0.3", "0.0.4", false},
      {"^0.0", "0.0.9", true},
      {"^0", "0.9.9", true},
      {"^0", "1.0.0", false},
      {"^1.2", "1.2.0", true},
      {"~1.2.3", "1.2.9", true},
      {"~1.2.3", "1.3.0", false},
      {"~1", "1.9.0", true},
      {"=1.2.3", "1.2.3", true},
      {"=1.2.3", "1.2.4", false},
      {"=1.2", "1.2.7", true},
      {">=1.2.3, <2.0.0", "1.5.0", true},
      {">=1.2.3, <2.0.0", "2.0.0", false},
      {">1.2", "1.3.0", true},
      {">1.2", "1.2.9", false},
      {"<=1.2", "1.2.9", true},
      {"1.*", "1.7.0", true},
      {"1.2.x", "1.3.0", false},
      {"*", "9.9.9", true},
      // Pre-releases match only a comparator of the same version with a pre-release.
      {"^1.2.3", "1.3.0-beta", false},
      {"^1.2.3-alpha", "1.2.3-beta", true},
      {"^1.2.3-alpha", "1.2.4-beta", false},
      {"*", "1.0.0-rc.1", false},
  };
  for (const auto& row : rows) {
    auto req = VersionReq::parse(row.req);
    auto v = Version::parse(row.version);
    ASSERT_TRUE(req) << row.req << ": " << req.error().message();
    ASSERT_TRUE(v) << row.version;
    EXPECT_EQ(req->matches(*v), row.matches) << row.req << " ~ " << row.version;
  }
}

TEST(VersionReq, RefusesMalformedRequirements) {
  // An empty text is refused here, whereas "*" is accepted. Also refused are a number after a
  // wildcard (^1.x.3), a pre-release without a patch number (=1.2-beta), a trailing comma and an
  // operator in front of a wildcard.
  for (const char* text : {"", "latest", "^", ">=", "1.2.3.4", "^1.x.3", "=1.2-beta", "1.2.3,", ">= *", "01.2"}) {
    EXPECT_FALSE(VersionReq::parse(text)) << text;
  }
}

}  // namespace
}  // namespace korvel::script::package
