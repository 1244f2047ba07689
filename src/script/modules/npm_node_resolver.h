#pragma once

// Node's resolution of a file inside an installed package folder: the
// package.json "exports" map (subpaths, "*" patterns, conditions in the
// map's own order, arrays of fallbacks), its "imports" map for "#"
// specifiers, and without "exports" the "main" field, index files and
// extension probing. ES imports never name a folder; require() may.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::script::modules {

enum class NpmImportKind { Import, Require };

// The condition names each kind matches, "default" aside.
std::span<const std::string_view> npm_conditions(NpmImportKind kind);

// `subpath` is "." or "./<path>". Errors name the package.json or the path.
[[nodiscard]] Result<std::filesystem::path> resolve_package_file(const std::filesystem::path& folder,
                                                                 std::string_view subpath, NpmImportKind kind);
// A "#name" specifier through the "imports" map of the package.json at
// `folder`; the result may name another package ("dep/x"), which is
// answered as it is, for the caller to resolve.
[[nodiscard]] Result<std::string> resolve_package_import(const std::filesystem::path& folder, std::string_view specifier,
                                                         NpmImportKind kind);

}  // namespace korvel::script::modules
