#include "core/package_plan/lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

using ::testing::HasSubstr;

TEST(PackageLock, ReadsEntriesWithTheirDefaults) {
  auto lock = parse_lock(R"({"other": 1, "packages": [
    {"specifier": "korvel://acme/a"},
    {"specifier": "korvel://acme/b", "mode": {"version": "1.2.0", "mode": "pinned", "x": 1},
     "last_resolved_version": null, "integrity": "", "trusted": true,
     "consented_permissions": {"net": ["h"]}, "enabled": false, "installed_as_requirement": true, "y": []},
    ["korvel://acme/c", {"mode": "auto"}, "1.0.0"]
  ]})");
  ASSERT_TRUE(lock) << lock.error().message();
  ASSERT_EQ(lock->packages.size(), 3u);
  const auto& a = lock->packages[0];
  EXPECT_EQ(a.mode, UpdateMode(UpdateAuto{}));
  EXPECT_TRUE(a.enabled);
  EXPECT_FALSE(a.trusted || a.installed_as_requirement || a.last_resolved_version || a.integrity ||
               a.consented_permissions);
  const auto& b = lock->packages[1];
  EXPECT_EQ(b.mode, UpdateMode(UpdatePinned{"1.2.0"}));
  EXPECT_FALSE(b.last_resolved_version);
  EXPECT_EQ(b.integrity, std::optional<std::string>(""));
  EXPECT_TRUE(b.trusted && b.installed_as_requirement && !b.enabled);
  ASSERT_TRUE(b.consented_permissions);
  EXPECT_EQ(b.consented_permissions->net, (std::vector<std::string>{"h"}));
  EXPECT_EQ(lock->packages[2].last_resolved_version, std::optional<std::string>("1.0.0"));

  auto empty = parse_lock("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->packages.empty());
}

TEST(PackageLock, RefusesMalformedEntriesWithAPosition) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {R"({"packages": [{}]})", "missing field `specifier`"},
      {R"({"packages": [], "packages": []})", "duplicate field `packages`"},
      {R"({"packages": [{"specifier": "a", "trusted": true, "trusted": false}]})", "duplicate field `trusted`"},
      {R"({"packages": [{"specifier": "a", "mode": {"mode": "Auto"}}]})", "unknown variant"},
      {R"({"packages": [{"specifier": "a", "mode": {"mode": "pinned"}}]})", "missing field `version`"},
      {R"({"packages": [{"specifier": "a", "mode": {"version": "1"}}]})", "missing field `mode`"},
      {R"({"packages": [{"specifier": "a", "mode": "auto"}]})", "invalid type"},
      {R"({"packages": [{"specifier": "a", "enabled": 1}]})", "invalid type"},
      {R"({"packages": [{"specifier": "a", "enabled": null}]})", "invalid type"},
      {R"({"packages": []} [])", "trailing characters"},
  };
  for (const auto& row : rows) {
    auto lock = parse_lock(row.text);
    ASSERT_FALSE(lock) << row.text;
    EXPECT_THAT(lock.error().message(), HasSubstr(row.message)) << row.text;
    EXPECT_THAT(lock.error().message(), HasSubstr(" at line ")) << row.text;
  }
}

TEST(PackageLock, LoadsFromTheServerFolder) {
  test::TempDir dir;
  auto missing = load_lock(dir.path());
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->packages.empty());

  test::write_text_file(dir.path() / "korvel.lock.json", R"({"packages": [{"specifier": 5}]})");
  auto bad = load_lock(dir.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to parse " + (dir.path() / "korvel.lock.json").string());
  ASSERT_NE(bad.error().cause(), nullptr);

  test::write_text_file(dir.path() / "korvel.lock.json", "{\"packages\": [{\"specifier\": \"\xff\"}]}");
  auto latin = load_lock(dir.path());
  ASSERT_FALSE(latin);
  EXPECT_THAT(latin.error().message(), ::testing::StartsWith("Failed to read "));
}

}  // namespace
}  // namespace korvel::package_plan
