#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.h"

namespace korvel {

// The most a file read with read_file_if_exists may hold: far beyond any
// configuration file, small enough that a hostile one cannot exhaust memory.
inline constexpr std::uint64_t kMaxReadFileSize = 64ull << 20;

// Writes `contents` to a temporary sibling of `path` and renames it over
// `path`, so a crash mid-write leaves either the old file or the new one,
// never a torn one; the directory is synced so the rename survives a crash.
// A symbolic link at `path` is written through: its final target is replaced
// beside itself and the link stays. Temporaries of the same file left by an
// interrupted save are removed first. Only a regular file (or nothing) is
// replaced. `mode` applies to a newly created file (less the umask); an
// existing file keeps its mode unless `force_mode` is set.
Status write_file_atomic(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0666,
                         bool force_mode = false);

// Removes, anywhere under `root`, what the program's interrupted saves left:
// regular files named "<name>.<digits>.tmp" or "<name>.<digits>.<digits>.tmp"
// (hexadecimal or decimal digits, the forms its atomic writes use) that are
// old enough that no save can still be writing them. Does not follow links
// and leaves installed packages' own files (node_modules, .git) alone; the
// walk is bounded in depth. Best effort; returns how many were removed. For
// the start-up, so a temporary whose file is never saved again goes too.
std::size_t remove_stale_temporaries_under(const std::filesystem::path& root);

// Reads a whole regular file of at most `max_size` bytes. A missing file is
// std::nullopt; anything else that is not a regular file (a FIFO, a device, a
// directory) and a larger file are errors, as are other failures, carrying
// the system's message. Never blocks on a FIFO.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path,
                                                       std::uint64_t max_size = kMaxReadFileSize);

// The path a write to `path` replaces: `path` itself, or the final target of
// the symbolic links at it (relative targets resolved against the link's
// folder). Fails on a loop of links.
Result<std::filesystem::path> resolve_write_target(const std::filesystem::path& path);

// Before a save replaces a file that does not load (`loads` gets its text and
// says whether it is good; a file that cannot be read does not load), keeps it
// under the first free name of `<name>.bad`, `<name>.bad.1`, `<name>.bad.2`, ...
// beside it, never replacing an earlier copy. Returns the name it was kept
// under; nothing when there was no file or it loads.
Result<std::optional<std::filesystem::path>> keep_unloadable_file(
    const std::filesystem::path& path, const std::function<bool(std::string_view)>& loads);

// A user-given name that is about to become one component of a path: not
// empty, not "." or "..", no '/' or NUL. Protects every join, not just the
// place where the name was first created.
Status check_path_component(std::string_view name);

// Writes all of `data` to `fd`, going on after short writes and EINTR.
[[nodiscard]] Status write_all(int fd, std::string_view data);

// A path as text for messages; bytes that are not UTF-8 show as U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace korvel
