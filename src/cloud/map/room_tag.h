#pragma once

// The one form in which room tags are stored and looked up: trimmed of
// Unicode white space and upper-cased by the full Unicode mapping (so ß
// becomes SS). Tags that arrive with a loaded document are kept as stored and
// only ever compared byte for byte.

#include <string>
#include <string_view>

namespace korvel::map {

std::string normalize_tag(std::string_view tag);

}  // namespace korvel::map
