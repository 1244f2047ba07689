#pragma once

#include <string>
#include <string_view>

namespace korvel::text {

// Quotes a text the way debug output shows string literals: in double quotes,
// with \" \\ \t \r \n \0 escaped, other control characters as \u{hex}, and
// bytes that are not UTF-8 as \x{hex}. Used in log and error messages so that
// a name with odd characters stays readable on one line.
std::string debug_quote(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);

}  // namespace korvel::text
