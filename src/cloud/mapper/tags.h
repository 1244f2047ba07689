#pragma once

// The one form in which the mapper stores and looks up room tags: trimmed of
// Unicode white space and upper-cased by the full Unicode mapping (so ß
// becomes SS). Tags that arrive with a loaded document are kept as stored and
// only ever compared byte for byte.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::mapper {

std::string normalize_tag(std::string_view tag);

// Each tag normalised, the empty ones dropped; order and repeats kept.
std::vector<std::string> normalize_filter_tags(const std::vector<std::string>& tags);

}  // namespace korvel::mapper
