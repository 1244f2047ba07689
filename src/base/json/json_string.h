#pragma once

// JSON string literals as the writers write them, quotes included: \" \\ \b
// \f \n \r \t, other control characters as \u00xx, everything else (DEL and
// non-ASCII bytes too) as it is.

#include <string>
#include <string_view>

namespace korvel::json {

void append_json_string(std::string& out, std::string_view text);
std::string quote_json_string(std::string_view text);

}  // namespace korvel::json
