#pragma once

// Theme colours written as the style sheets of the kit's parts take them.

#include <optional>
#include <string>

#include "theme/theme.h"

namespace korvel::ui::view_kit {

// "rgba(r, g, b, a)" with every channel in 0..255.
std::string css(const theme::Color& color);
// A background's colour; a gradient gives its first stop, since the parts
// that take one are drawn flat. None is "transparent".
std::string css(const std::optional<theme::Background>& background);

}  // namespace korvel::ui::view_kit
