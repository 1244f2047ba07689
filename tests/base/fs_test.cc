#include "base/fs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel {
namespace {

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporaries) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  ASSERT_TRUE(write_file_atomic(path, "first, and longer").has_value());
  ASSERT_TRUE(write_file_atomic(path, "second").has_value());
  EXPECT_EQ(test::read_text_file(path), "second");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, ModeOfNewAndExistingFiles) {
  test::TempDir dir;
  const auto secret = dir.path() / "secret";
  ASSERT_TRUE(write_file_atomic(secret, "x", 0600, true).has_value());
  struct stat st{};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto plain = dir.path() / "plain";
  ASSERT_TRUE(write_file_atomic(plain, "x").has_value());
  ::chmod(plain.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(plain, "y").has_value());
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileAtomic, MissingDirectoryIsAnError) {
  test::TempDir dir;
  auto r = write_file_atomic(dir.path() / "nope" / "file", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

TEST(ReadFileIfExists, MissingIsNoneOtherFailuresAreErrors) {
  test::TempDir dir;
  auto missing = read_file_if_exists(dir.path() / "absent");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  auto directory = read_file_if_exists(dir.path());
  EXPECT_FALSE(directory.has_value());
}

TEST(CheckPathComponent, Table) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"Aardwolf", true}, {"my server", true}, {".hidden", true}, {"", false}, {".", false},
               {"..", false},      {"a/b", false},      {"../x", false},   {"/", false}};
  for (const auto& c : cases) EXPECT_EQ(check_path_component(c.name).has_value(), c.ok) << c.name;
  EXPECT_FALSE(check_path_component(std::string_view("a\0b", 3)).has_value());
}

TEST(DisplayPath, ReplacesInvalidUtf8) {
  EXPECT_EQ(display_path(std::filesystem::path("/tmp/caf\xc3\xa9")), "/tmp/caf\xc3\xa9");
  EXPECT_EQ(display_path(std::filesystem::path("/tmp/\xff" "x")), "/tmp/\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace korvel
