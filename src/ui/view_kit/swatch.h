#pragma once

// How a colour swatch shows its colour: a filled square in a border, or an
// empty one while there is no colour.

#include <optional>

#include <QString>

#include "theme/color.h"

class QWidget;

namespace korvel::ui::view_kit {

struct SwatchLook {
  int border_width = 1;
  theme::Color border;
  int radius = 0;
  // The text colour of an empty swatch, for the glyph it may show.
  std::optional<theme::Color> empty_text;
};

// The style sheet of a swatch showing `fill`, or transparent without one.
[[nodiscard]] QString swatch_sheet(const std::optional<theme::Color>& fill, const SwatchLook& look);
// Sets a swatch's sheet when it shows something else.
void set_swatch(QWidget* swatch, const std::optional<theme::Color>& fill, const SwatchLook& look);

}  // namespace korvel::ui::view_kit
