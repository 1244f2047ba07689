/*
 * Turns theme colours into style sheet text. Backgrounds are first reduced to one colour, which
 * the plain colour overload then writes.
 */
#include "ui/view_kit/css.h"

#include <variant>

#include <fmt/format.h>

namespace korvel::ui::view_kit {

std::string css(const theme::Color& c) {
  return fmt::format("rgba({}, {}, {}, {})", theme::channel_to_byte(c.r), theme::channel_to_byte(c.g),
                     theme::channel_to_byte(c.b), theme::channel_to_byte(c.a));
}

std::string css(const std::optional<theme::Background>& background) {
  if (!background) return "transparent";
  if (const auto* c = std::get_if<theme::Color>(&*background)) return css(*c);
  const auto& stops = std::get<theme::Gradient>(*background).stops;
  // A gradient without stops has no first colour to take, so it counts as transparent.
  return stops.empty() ? "transparent" : css(stops.front().color);
}

}  // namespace korvel::ui::view_kit
