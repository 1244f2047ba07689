#pragma once

// The themed push button every view builds its buttons with.

#include <functional>

#include <QPushButton>
#include <QString>

#include "theme/builtins.h"
#include "theme/theme.h"
#include "ui/view_kit/padding.h"

namespace korvel::ui::view_kit {

using ButtonLook = theme::builtins::ButtonStyle (*)(const theme::Theme&, theme::builtins::ButtonStatus);

// Gives an existing button (one with a widget inside) a themed look.
void style_button(QPushButton* button, ButtonLook look, Padding padding);

// A button in one of the theme's looks that calls `pressed` on each click.
// The label shows as written: an '&' in it is no keyboard mnemonic. Text
// size 0 keeps the application's size; the object name is for tests and
// style sheets.
QPushButton* button(const QString& label, ButtonLook look, Padding padding, std::function<void()> pressed,
                    int text_size = 0, const QString& object_name = {});

// One glyph of the icon font at `size` px, in the text colour, on a button
// of `look` exactly as large as the glyph and its padding.
QPushButton* icon_button(char16_t glyph, int size, Padding padding, std::function<void()> pressed,
                         const QString& object_name = {}, ButtonLook look = &theme::builtins::button::secondary);

// A button whose text is one glyph of the icon font at `size` px, in the
// look's text colour.
QPushButton* glyph_text_button(char16_t glyph, int size, ButtonLook look, Padding padding,
                               std::function<void()> pressed, const QString& object_name = {});

}  // namespace korvel::ui::view_kit
