#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/config/home.h"

namespace korvel::test {

// A fresh, empty home directory for each test, removed afterwards. A death
// test's child (a fresh run of the same test) works in its parent's home.
class TempHome : public ::testing::Test {
 protected:
  // Made before the fixture's own members, so they can be given the home.
  TempHome();
  ~TempHome() override;

  const std::filesystem::path& home() const { return home_; }
  // The same directory as the value the client hands its file operations.
  const config::Home& korvel_home() const { return korvel_home_; }

 private:
  std::filesystem::path home_;
  config::Home korvel_home_;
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
