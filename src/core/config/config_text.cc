/*
 * Reads configuration text strictly as UTF-8, and sets a file that does not load aside before a
 * save replaces it.
 */
#include "core/config/config_text.h"

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/names.h"

namespace korvel::config {

Result<std::string> read_config_text(const std::filesystem::path& path) {
  auto text = read_file_if_exists(path);
  if (!text) return std::unexpected(text.error());
  // The read gives an empty optional for a missing file; here, where the file must exist, that
  // becomes an error.
  if (!*text) return std::unexpected(error_from_code(std::make_error_code(std::errc::no_such_file_or_directory)));
  if (!is_valid_utf8(**text)) return make_error("stream did not contain valid UTF-8");
  return std::move(**text);
}

Status keep_unloadable_config(const std::filesystem::path& path, std::string_view what,
                              const std::function<bool(std::string_view)>& loads) {
  // The UTF-8 test runs first, so `loads` is not called on invalid text; such a file counts as
  // unloadable.
  auto kept = keep_unloadable_file(path, [&](std::string_view text) { return is_valid_utf8(text) && loads(text); });
  if (!kept) {
    return make_error(fmt::format("Failed to keep the unreadable {} at {} before saving", what, display_path(path)),
                      kept.error());
  }
  if (*kept) {
    std::fputs(fmt::format("Warning: Kept the unreadable {} as {}\n", what, display_path(**kept)).c_str(), stderr);
  }
  return {};
}

}  // namespace korvel::config
