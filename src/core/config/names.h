#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::config {

// Names of aliases, triggers, hotkeys, script modules and folders: they become
// keys in the automation files and file names on disk, so they must be valid
// on every platform. The error's message is meant for the user.
[[nodiscard]] Status validate_name(std::string_view name);

// The segments of a folder path of saved automations ("a/b" is "a", then
// "b"; an empty path is one empty segment).
std::vector<std::string_view> folder_segments(std::string_view path);

// Whether two names would collide: both trimmed and lower-cased (full Unicode
// mapping), then compared byte for byte.
bool names_conflict(std::string_view a, std::string_view b);

// Names of the user's own script packages.
[[nodiscard]] Status validate_package_name(std::string_view name);

// Server and profile names at creation: not empty, and only Unicode letters,
// numbers, '_' and '-'. No trimming.
bool is_plain_entry_name(std::string_view name);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Removes leading and trailing Unicode whitespace.
std::string_view trim_unicode(std::string_view text);

}  // namespace korvel::config
