#pragma once

#include <string>
#include <string_view>

namespace korvel::telnet {

// The bytes as UTF-8 text; every malformed sequence becomes U+FFFD (one per
// maximal invalid subpart, as the WHATWG decoder does).
std::string utf8_lossy(std::string_view bytes);

}  // namespace korvel::telnet
