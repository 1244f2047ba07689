#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace korvel::config {

// Resolves the home directory (the override, else $HOME or the password
// database's home joined with Documents/korvel), creating it and its parents
// when missing. Not cached: a directory removed while running comes back.
[[nodiscard]] Result<std::filesystem::path> get_korvel_home();

// Points the home directory elsewhere (the --data-dir flag). Set once: a later
// call keeps the first value and logs a warning.
void set_home_override(std::filesystem::path path);

namespace testing {
// Tests only: replaces the resolved home for this process until reset with
// nullopt. Unlike the override it can change, so each test gets a fresh home.
void set_test_home(std::optional<std::filesystem::path> path);
}  // namespace testing

}  // namespace korvel::config
