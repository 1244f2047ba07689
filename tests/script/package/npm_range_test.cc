/*
 * Checks npm-style version ranges from both sides: a table pairs a range with one version it must
 * admit and one it must refuse, and a helper parses both texts and asks the range. A second test
 * fixes which ranges count as an exact pin, and which texts that are no range become dist-tags
 * rather than errors.
 */
#include "script/package/npm_range.h"

#include <gtest/gtest.h>

namespace korvel::script::package {
namespace {

// A text that does not parse is reported here as a failure of its own, since the false returned
// for it would otherwise pass as a correct refusal in the EXPECT_FALSE half of the table.
bool admits(std::string_view range, std::string_view version) {
  auto r = NpmRange::parse(range);
  EXPECT_TRUE(r) << range << ": " << (r ? "" : r.error().message());
  auto v = Version::parse(version);
  EXPECT_TRUE(v) << version;
  return r && v && r->matches(*v);
}

TEST(NpmRange, AdmitsWhatNpmAdmits) {
  struct Case {
    const char* range;
    const char* in;
    const char* out;
  };
  // For each range, a version just inside and one just outside.
  const Case cases[] = {
      {"^1", "1.9.9", "2.0.0"},          {"^1.2.3", "1.2.3", "1.2.2"},     {"^0.2.3", "0.2.9", "0.3.0"},
      {"^0.0.3", "0.0.3", "0.0.4"},      {"^0.x", "0.9.0", "1.0.0"},       {"~1.2.3", "1.2.9", "1.3.0"},
      {"~1", "1.9.0", "2.0.0"},          {"~1.2", "1.2.0", "1.3.0"},       {"1", "1.0.0", "2.0.0"},
      {"1.2", "1.2.7", "1.3.0"},         {"1.x", "1.4.0", "0.9.9"},        {"1.2.3", "1.2.3", "1.2.4"},
      {"=1.2.3", "1.2.3", "1.2.4"},      {"v1.2.3", "1.2.3", "1.2.4"},     {">1.2", "1.3.0", "1.2.9"},
      {">1.2.3", "1.2.4", "1.2.3"},      {">=1.2.3", "1.2.3", "1.2.2"},    {"<1.2", "1.1.9", "1.2.0"},
      {"<=1.2", "1.2.9", "1.3.0"},       {"<=1.2.3", "1.2.3", "1.2.4"},    {">=1 <2", "1.5.0", "2.0.0"},
      {">= 1.2 < 1.4", "1.3.0", "1.4.0"}, {"1.2 - 2", "2.9.9", "3.0.0"},    {"1.2.3 - 2.3.4", "2.3.4", "2.3.5"},
      {"1 || ^3", "3.1.0", "2.0.0"},     {"*", "9.9.9", "1.0.0-rc.1"},     {"", "0.0.1", "2.0.0-beta"},
      {"^1.2.3-beta.2", "1.2.3-beta.3", "1.2.4-beta.1"},                   {">=1.0.0-rc.1", "1.0.0", "0.9.0"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(admits(c.range, c.in)) << c.range << " should admit " << c.in;
    EXPECT_FALSE(admits(c.range, c.out)) << c.range << " should not admit " << c.out;
  }
}

TEST(NpmRange, KnowsAnExactPinAndTellsTagsFromNonsense) {
  // An operator-free full version and its "=" form both pin. "1.2" does not, because it stands for
  // the whole 1.2 line and admits 1.2.7.
  EXPECT_TRUE(NpmRange::parse("1.2.3")->exact());
  EXPECT_TRUE(NpmRange::parse("=1.2.3")->exact());
  EXPECT_FALSE(NpmRange::parse("^1.2.3")->exact());
  EXPECT_FALSE(NpmRange::parse("1.2")->exact());

  for (const char* tag : {"latest", "next", "beta.2"}) {
    auto parsed = parse_range_or_tag(tag);
    ASSERT_TRUE(parsed) << tag;
    ASSERT_TRUE(std::holds_alternative<DistTag>(*parsed)) << tag;
    EXPECT_EQ(std::get<DistTag>(*parsed).name, tag);
  }
  for (const char* bad : {"1.2.3.4", ">=x.y.z~", "1.2.3-", "@1"}) {
    EXPECT_FALSE(parse_range_or_tag(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvel::script::package
