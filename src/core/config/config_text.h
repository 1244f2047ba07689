#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::config {

// The whole text of a configuration file that must exist and be UTF-8. The
// error is the bare cause ("No such file or directory (os error 2)", "stream
// did not contain valid UTF-8"); callers name the file around it.
[[nodiscard]] Result<std::string> read_config_text(const std::filesystem::path& path);

// Before a save replaces `path`: when the file there does not load (`loads`
// says whether its text is good; one that cannot be read does not), keeps it
// beside itself under a new .bad name and says so on stderr ("Warning: Kept
// the unreadable <what> as <path>"). A file that cannot be kept stops the save.
[[nodiscard]] Status keep_unloadable_config(const std::filesystem::path& path, std::string_view what,
                                            const std::function<bool(std::string_view)>& loads);

}  // namespace korvel::config
