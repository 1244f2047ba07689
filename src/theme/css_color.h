#pragma once

#include <optional>
#include <string_view>

#include "theme/color.h"

namespace korvel::theme {

// A colour text read by the map model's CSS colour reader (the one reader of
// colour texts, cloud/map/color/css_color.h), as a theme colour. Empty or
// unreadable text gives none.
[[nodiscard]] std::optional<Color> parse_css_color(std::string_view text);

}  // namespace korvel::theme
