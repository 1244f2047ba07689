/*
 * Delegates to the map model's parser and copies its four channels into the theme's Color type.
 */
#include "theme/css_color.h"

#include "cloud/map/color/css_color.h"

namespace korvel::theme {

std::optional<Color> parse_css_color(std::string_view text) {
  const auto parsed = map::color::parse_css_color(text);
  if (!parsed) return std::nullopt;
  return Color{parsed->r, parsed->g, parsed->b, parsed->a};
}

}  // namespace korvel::theme
