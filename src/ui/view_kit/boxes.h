#pragma once

// Bordered boxes around a part: the general box, the panel on the base
// background and the card on a faint wash.

#include <QString>

#include "theme/color.h"
#include "ui/view_kit/padding.h"

class QWidget;

namespace korvel::ui::view_kit {

struct BoxLook {
  theme::Color fill;
  theme::Color border;  // 1 px
  int radius = 6;
};

// `content` in a box of `look`, `padding` inside. The object name scopes the
// box's style sheet (its children keep theirs) and names it for tests.
QWidget* boxed(QWidget* content, const BoxLook& look, Padding padding, const QString& object_name);
// The base background on the theme's border, corners of `radius` px.
QWidget* panel(QWidget* content, int padding, const QString& object_name, int radius = 8);
// The text colour at 4 % (the surface colour when `surface`) on the theme's
// border, corners of 6 px; `vertical` above and below, `horizontal` beside.
QWidget* card(QWidget* content, int vertical, int horizontal, const QString& object_name, bool surface = false);

}  // namespace korvel::ui::view_kit
