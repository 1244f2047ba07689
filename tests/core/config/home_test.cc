#include "core/config/home.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::config {
namespace {

// Runs `body` with HOME set to `home` (or unset) and restores it afterwards.
template <class F>
void with_home_env(const char* home, F body) {
  const char* old = std::getenv("HOME");
  std::string saved = old != nullptr ? old : "";
  if (home != nullptr) ::setenv("HOME", home, 1); else ::unsetenv("HOME");
  body();
  if (old != nullptr) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
}

TEST(KorvelHome, ResolvesUnderHomeAndCreatesIt) {
  test::TempDir dir;
  with_home_env(dir.path().c_str(), [&] {
    auto home = get_korvel_home();
    ASSERT_TRUE(home.has_value()) << home.error().full();
    EXPECT_EQ(*home, dir.path() / "Documents" / "korvel");
    EXPECT_TRUE(std::filesystem::is_directory(*home));

    // Deleted while running: the next call creates it again.
    std::filesystem::remove_all(dir.path() / "Documents");
    ASSERT_TRUE(get_korvel_home().has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Documents" / "korvel"));
  });
}

TEST(KorvelHome, EmptyHomeFallsBackToPasswordDatabase) {
  with_home_env("", [&] {
    auto home = get_korvel_home();
    // The password database always has root's home here; what matters is that
    // the empty variable was not used as a relative path.
    if (home.has_value()) {
      EXPECT_TRUE(home->is_absolute());
      EXPECT_EQ(home->filename(), "korvel");
    } else {
      EXPECT_EQ(home.error().message(), "Failed to get user document directory");
    }
  });
}

TEST(KorvelHome, RegularFileInTheWayIsAnError) {
  test::TempDir dir;
  test::write_text_file(dir.path() / "Documents" / "korvel", "not a directory");
  with_home_env(dir.path().c_str(), [&] {
    auto home = get_korvel_home();
    ASSERT_FALSE(home.has_value());
    EXPECT_EQ(home.error().message(),
              "Failed to create korvel directory at " + (dir.path() / "Documents" / "korvel").string());
    ASSERT_NE(home.error().cause(), nullptr);
  });
}

TEST(KorvelHomeOverride, FirstValueWinsAndIsUsedAsIs) {
  // The override is set-once per process, so it is exercised in a child.
  test::TempDir dir;
  const auto first = dir.path() / "first" / "nested";
  const auto second = dir.path() / "second";
  EXPECT_EXIT(
      {
        set_home_override(first);
        set_home_override(second);
        auto home = get_korvel_home();
        std::exit(home.has_value() && *home == first && std::filesystem::is_directory(first) &&
                          !std::filesystem::exists(second)
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvel::config
