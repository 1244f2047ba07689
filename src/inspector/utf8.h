#pragma once

#include <string_view>

namespace korvel_inspector {

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace korvel_inspector
