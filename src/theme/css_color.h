#pragma once

#include <optional>
#include <string_view>

#include "theme/color.h"

namespace korvel::theme {

// Parses a CSS colour: named colours, "transparent", #rgb, #rgba, #rrggbb,
// #rrggbbaa, rgb()/rgba() and hsl()/hsla() in comma or space syntax.
// Red, green and blue are rounded to whole bytes (halves away from zero) and
// alpha to two decimals. Empty or unreadable text gives none.
[[nodiscard]] std::optional<Color> parse_css_color(std::string_view text);

}  // namespace korvel::theme
