#pragma once

// The editor workspace of a server folder: `.korvel/` regenerated at every
// session start (declarations of the script api, the packages' references
// and consumer modules, the Node types) and the project files created once,
// which then belong to the user. Files are rewritten only when their content
// changed, through the atomic writer, taking turns with other writers of the
// same path in the process.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/script_typings/consumer_declarations.h"
#include "core/script_typings/embedded_tree.h"

namespace korvel::script_typings {

inline constexpr std::string_view kRuntimeTypesStampFile = ".runtime-types-version";

Status ensure_script_tsconfig_in(const std::filesystem::path& dir, const std::vector<InstalledPackageTypes>& packages);

Status write_if_changed(const std::filesystem::path& path, std::string_view contents);
// Writes the carried trees and the stamp into `dot` (.korvel) unless the stamp there matches.
Status ensure_runtime_types(const std::filesystem::path& dot);
Status write_embedded_dir(const std::filesystem::path& root, std::span<const EmbeddedFile> tree);
// Takes away the project an older layout kept inside modules/; never fails.
void migrate_modules_level_project(const std::filesystem::path& dir);
Status ensure_modules_tsconfig(const std::filesystem::path& dir);

// The text of .korvel/tsconfig.base.json.
std::string base_options(const std::vector<InstalledPackageTypes>& packages);

}  // namespace korvel::script_typings
