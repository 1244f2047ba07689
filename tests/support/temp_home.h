#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace korvel::test {

// A fresh, empty home directory for each test, removed afterwards. A death
// test's child (a fresh run of the same test) works in its parent's home.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
};

// A fresh temporary directory, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_text_file(const std::filesystem::path& path);
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace korvel::test
