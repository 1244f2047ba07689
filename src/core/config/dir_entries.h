#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace korvel::config {

// Calls `on_entry` with each entry of `dir` that `it` (just opened on it)
// and later readings yield. An entry the listing cannot read is reported
// through `on_error` and the listing goes on with the next: the standard
// iterator ends at its first error, so the directory is read again with the
// names already seen passed over. It stops when a new reading brings
// nothing new.
void for_each_dir_entry(std::filesystem::directory_iterator it, const std::filesystem::path& dir,
                        const std::function<void(const std::filesystem::directory_entry&)>& on_entry,
                        const std::function<void(const std::error_code&)>& on_error);

}  // namespace korvel::config
