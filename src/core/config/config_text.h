#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace korvel::config {

// The whole text of a configuration file that must exist and be UTF-8. The
// error is the bare cause ("No such file or directory (os error 2)", "stream
// did not contain valid UTF-8"); callers name the file around it.
[[nodiscard]] Result<std::string> read_config_text(const std::filesystem::path& path);

}  // namespace korvel::config
