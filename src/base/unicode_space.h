#pragma once

// Unicode white space (the White_Space property) around UTF-8 text.

#include <string_view>

namespace korvel {

bool is_unicode_space(char32_t c);

// `text` without its leading and trailing Unicode white space; malformed
// bytes count as text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace korvel
