#pragma once

// The themed push button every view builds its buttons with.

#include <functional>

#include <QPushButton>
#include <QString>

#include "theme/builtins.h"
#include "theme/theme.h"

namespace korvel::ui::view_kit {

// Top, right, bottom, left in pixels.
struct Padding {
  int top = 5, right = 10, bottom = 5, left = 10;
};

using ButtonLook = theme::builtins::ButtonStyle (*)(const theme::Theme&, theme::builtins::ButtonStatus);

// Gives an existing button (one with a widget inside) a themed look.
void style_button(QPushButton* button, ButtonLook look, Padding padding);

// A button in one of the theme's looks that calls `pressed` on each click.
// The label shows as written: an '&' in it is no keyboard mnemonic. Text
// size 0 keeps the application's size; the object name is for tests and
// style sheets.
QPushButton* button(const QString& label, ButtonLook look, Padding padding, std::function<void()> pressed,
                    int text_size = 0, const QString& object_name = {});

}  // namespace korvel::ui::view_kit
