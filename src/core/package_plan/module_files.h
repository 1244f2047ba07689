#pragma once

// The user's own script modules of a server: every regular file below
// <server>/modules/, but the tsconfig.json files the editor workspace puts
// there. Links are not followed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::package_plan {

struct ModuleFile {
  std::string relative_path;  // "/" between components
  std::filesystem::path path;

  friend bool operator==(const ModuleFile&, const ModuleFile&) = default;
};

// Sorted by relative path; none without a modules folder. Error: "Failed to
// read modules for server '<server>'" around the cause.
[[nodiscard]] Result<std::vector<ModuleFile>> list_modules(const config::Home& home, std::string_view server);

[[nodiscard]] Status collect_module_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                                          std::vector<ModuleFile>& out);

}  // namespace korvel::package_plan
