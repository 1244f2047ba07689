#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.h"

namespace korvel {

// Writes `contents` to a temporary sibling of `path` and renames it over
// `path`, so a crash mid-write leaves either the old file or the new one,
// never a torn one. `mode` applies to a newly created file (less the umask);
// an existing file keeps its mode unless `force_mode` is set.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0666,
                         bool force_mode = false);

// Reads a whole file. A missing file is std::nullopt; other failures are
// errors carrying the system's message.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// A user-given name that is about to become one component of a path: not
// empty, not "." or "..", no '/' or NUL. Protects every join, not just the
// place where the name was first created.
Status check_path_component(std::string_view name);

// A path as text for messages; bytes that are not UTF-8 show as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace korvel
