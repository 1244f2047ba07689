#pragma once

// The packages the user writes on this machine: one folder each under
// <server>/packages/, a package when it holds korvel.package.json. Every
// other regular file below it is a module, but for hidden names, build
// output, tsconfig.json and the readme. Nothing read or written here leaves
// the package's folder, not through a symbolic link either.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/account.h"
#include "core/package_plan/isolate_plan.h"

namespace korvel::package_plan {

inline constexpr std::string_view kReadmeFileName = "README.md";

std::filesystem::path packages_dir(const std::filesystem::path& server_dir);

// The names of the local packages in byte order; none without a packages
// folder. Error: "read <folder>".
[[nodiscard]] Result<std::vector<std::string>> list_local_packages(const std::filesystem::path& server_dir);

// Nothing when the folder holds no manifest. Errors: "read <path>",
// "invalid <manifest>: <cause>", and a manifest or package folder that
// leads out of the packages folder.
[[nodiscard]] Result<std::optional<LocalPackage>> load_local_package(const std::filesystem::path& server_dir,
                                                                     std::string_view name);

// Appends the module files below `dir`, subpaths relative to `root`.
[[nodiscard]] Status collect_modules(const std::filesystem::path& root, const std::filesystem::path& dir,
                                     std::vector<LocalModule>& out);

// Writes one file of a package through a temporary sibling, creating its
// folders; refuses a path that is absolute, climbs out with "..", or leads
// out through a symbolic link. Errors: "create <folder>", "write <file>".
[[nodiscard]] Status write_local_file(const std::filesystem::path& server_dir, std::string_view name,
                                      std::string_view relative, std::string_view bytes);

// The stored account while signed in: its file with a session token
// beside it. A refused sign-in leaves the file without a token, and then
// the user's own packages go by "local", as the windows show them.
[[nodiscard]] std::optional<config::AccountInfo> signed_in_account(const config::Home& home);

// Before a session reads the lock: the entries of the user's own packages
// take the owner of the moment (`reconcile_local_installs`); a failure is
// logged and leaves the lock as it was.
void follow_own_installs(const std::filesystem::path& server_dir, const std::optional<std::string>& nickname);

// The media type a module is published under, by extension.
std::string_view media_type_for(std::string_view path);
// "index.d.ts", "Types.D.MTS", "lib.d.cts"; not "d.ts", ".d.ts" or "x.d.js".
bool is_declaration_file(std::string_view path);

}  // namespace korvel::package_plan
