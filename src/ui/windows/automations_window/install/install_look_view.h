#pragma once

// The texts and boxes the install prompts are drawn with: the kit's text
// tones, and its panel and card under the prompts' names.

#include <QString>

#include "ui/view_kit/text.h"

class QLabel;
class QWidget;

namespace korvel::ui::automations_window::install {

using view_kit::TextStyle;

// A wrapped plain text at `size` px in `tint`; `mono` sets "Geist Mono".
QLabel* label(const QString& text, int size, TextStyle tint = TextStyle::Default, bool mono = false);
// The box around the consent prompt: base background, thin border, 8 px corners.
QWidget* panel(QWidget* content, int padding);
// The box of a card: a faint wash, thin border, 6 px corners.
QWidget* card(QWidget* content, int padding);

}  // namespace korvel::ui::automations_window::install
