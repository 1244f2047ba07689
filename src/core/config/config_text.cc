#include "core/config/config_text.h"

#include <system_error>

#include "base/fs.h"
#include "core/config/names.h"

namespace korvel::config {

Result<std::string> read_config_text(const std::filesystem::path& path) {
  auto text = read_file_if_exists(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::unexpected(error_from_code(std::make_error_code(std::errc::no_such_file_or_directory)));
  if (!is_valid_utf8(**text)) return make_error("stream did not contain valid UTF-8");
  return std::move(**text);
}

}  // namespace korvel::config
