#pragma once

// A one-pixel line across a column, between its sections.

#include "theme/color.h"

class QFrame;
class QWidget;

namespace korvel::ui::view_kit {

// A full-width line, 1 px high, in the theme's divider colour or `color`.
QFrame* rule();
QFrame* rule(const theme::Color& color);
// Paints an existing rule anew, for a view that follows a changing theme.
void set_rule_color(QWidget* rule, const theme::Color& color);

}  // namespace korvel::ui::view_kit
