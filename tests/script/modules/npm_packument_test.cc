/*
 * Feeds one package document to parse_packument, then hands the parsed result to choose_version
 * and runs_on. Both tests read the same constant, so changing it can shift the expectations of
 * either. Parsing is asserted first because the later lines dereference its result.
 */
#include "script/modules/npm_packument.h"

#include <gtest/gtest.h>

namespace korvel::script::modules {
namespace {

// 1.5.0 is higher than the latest tag, the prerelease has no dist, and the last key is not a
// semantic version; its presence must not make parsing fail.
constexpr std::string_view kDocument = R"({
  "name": "tide",
  "dist-tags": {"latest": "1.2.0", "next": "2.0.0-rc.1"},
  "versions": {
    "1.0.0": {"dist": {"tarball": "http://r/tide-1.0.0.tgz", "shasum": "ab"}},
    "1.2.0": {
      "dependencies": {"moon": "^2"},
      "optionalDependencies": {"fsevents": "*"},
      "peerDependencies": {"sea": "1", "salt": "*"},
      "peerDependenciesMeta": {"salt": {"optional": true}},
      "dist": {"tarball": "http://r/tide-1.2.0.tgz", "integrity": "sha512-xyz"}
    },
    "1.5.0": {"os": ["!linux"], "dist": {"tarball": "http://r/tide-1.5.0.tgz"}},
    "2.0.0-rc.1": {"cpu": ["arm64"]},
    "not-a-version": {}
  }
})";

TEST(NpmPackument, ReadsWhatInstallingNeeds) {
  auto doc = parse_packument("tide", kDocument);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& v = doc->versions.at("1.2.0");
  EXPECT_EQ(v.dependencies.at("moon"), "^2");
  EXPECT_EQ(v.optional_dependencies.at("fsevents"), "*");
  EXPECT_EQ(v.peer_dependencies.size(), 2u);
  EXPECT_EQ(v.optional_peers, std::vector<std::string>{"salt"});
  ASSERT_TRUE(v.dist);
  EXPECT_EQ(v.dist->integrity, "sha512-xyz");
  EXPECT_FALSE(doc->versions.at("2.0.0-rc.1").dist);

  EXPECT_FALSE(parse_packument("tide", "{\"name\": 1}"));
  auto broken = parse_packument("tide", "not json");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "invalid package document for tide: the body is not JSON");
}

TEST(NpmPackument, PrefersLatestWhenTheRangeAdmitsItElseTheHighestMatch) {
  auto doc = parse_packument("tide", kDocument);
  ASSERT_TRUE(doc);
  // The range >=1.3 rules out 1.2.0 and gives 1.5.0 although 2.0.0-rc.1 sorts higher, so a plain
  // range does not pick up the prerelease; the tag next reaches it.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"^1", "1.2.0"},      // latest fits, though 1.5.0 is higher
      {"*", "1.2.0"},       {"", "1.2.0"},
      {">=1.3", "1.5.0"},   // latest does not fit
      {"~1.0", "1.0.0"},    {"next", "2.0.0-rc.1"},
      {"^3", std::nullopt}, {"nonesuch", std::nullopt},
  };
  for (const auto& [range, expected] : cases) EXPECT_EQ(choose_version(*doc, range), expected) << range;

  EXPECT_TRUE(runs_on(doc->versions.at("1.2.0"), "linux", "x64"));
  // A leading ! excludes a platform, whereas the plain cpu entry below lists what is allowed;
  // 1.2.0 has neither list and runs.
  EXPECT_FALSE(runs_on(doc->versions.at("1.5.0"), "linux", "x64"));
  EXPECT_FALSE(runs_on(doc->versions.at("2.0.0-rc.1"), "linux", "x64"));
  EXPECT_TRUE(runs_on(doc->versions.at("2.0.0-rc.1"), "linux", "arm64"));
}

}  // namespace
}  // namespace korvel::script::modules
