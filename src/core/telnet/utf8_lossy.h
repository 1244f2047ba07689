#pragma once

#include <string>
#include <string_view>

namespace korvel::telnet {

// The bytes as UTF-8 text; every malformed sequence becomes U+FFFD (one per
// maximal invalid subpart, as the WHATWG decoder does).
std::string utf8_lossy(std::string_view bytes);

// The text without leading and trailing Unicode white space (the White_Space
// property). The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace korvel::telnet
