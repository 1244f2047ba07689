#include "core/config/home.h"

#include <cstdlib>
#include <unistd.h>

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

TEST(KorvelHome, ResolvesUnderHomeAndCreatesItOnce) {
  test::TempDir dir;
  const auto expected = dir.path() / "Documents" / "korvel";
  with_home_env(dir.path().c_str(), [&] {
    const Home home = Home::resolve(std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    auto root = home.dir();
    ASSERT_TRUE(root.has_value()) << root.error().full();
    EXPECT_EQ(*root, expected);
  });

  // Resolved once: HOME changing afterwards does not move it.
  test::TempDir other;
  with_home_env(other.path().c_str(), [&] {
    const Home home = Home::resolve(std::nullopt);
    with_home_env(dir.path().c_str(),
                  [&] { EXPECT_EQ(home.dir(), Result<std::filesystem::path>(other.path() / "Documents" / "korvel")); });
  });
}

TEST(KorvelHome, DeletedWhileRunningComesBack) {
  test::TempDir dir;
  const Home home = Home::resolve(dir.path() / "data");
  std::filesystem::remove_all(dir.path() / "data");
  ASSERT_TRUE(home.dir().has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data"));

  // A copy names the same directory.
  const Home copy = home;
  EXPECT_EQ(copy.dir(), home.dir());
}

TEST(KorvelHome, EmptyHomeFallsBackToPasswordDatabase) {
  with_home_env("", [&] {
    auto home = Home::resolve(std::nullopt).dir();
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

TEST(KorvelHome, RegularFileInTheWayIsAnErrorAtEveryUse) {
  test::TempDir dir;
  test::write_text_file(dir.path() / "Documents" / "korvel", "not a directory");
  with_home_env(dir.path().c_str(), [&] {
    const Home home = Home::resolve(std::nullopt);
    for (int use = 0; use < 2; ++use) {
      auto root = home.dir();
      ASSERT_FALSE(root.has_value());
      EXPECT_EQ(root.error().message(),
                "Failed to create korvel directory at " + (dir.path() / "Documents" / "korvel").string());
      ASSERT_NE(root.error().cause(), nullptr);
    }
    // Cleared, the same value finds its directory.
    std::filesystem::remove(dir.path() / "Documents" / "korvel");
    EXPECT_TRUE(home.dir().has_value());
  });
}

TEST(KorvelHome, DataDirIsUsedAsItStands) {
  test::TempDir dir;
  const auto nested = dir.path() / "first" / "nested";
  const Home home = Home::resolve(nested);
  EXPECT_EQ(home.dir(), Result<std::filesystem::path>(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_FALSE(std::filesystem::exists(nested / "Documents"));

  // A relative value stays relative to the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const Home relative = Home::resolve(std::filesystem::path("rel") / "home");
  auto root = relative.dir();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(root, Result<std::filesystem::path>(std::filesystem::path("rel") / "home"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "rel" / "home"));
}

}  // namespace
}  // namespace korvel::config
