#pragma once

// The tints and boxes the install prompts are drawn with, derived from the
// dialogs' theme: muted and faint texts, the accent tint, the danger line,
// and the panel and card boxes.

#include <QString>

class QLabel;
class QWidget;

namespace korvel::ui::automations_window::install {

enum class Tint { Default, Muted, Faint, Accent, Danger };

// A wrapped plain text at `size` px in `tint`; `mono` sets "Geist Mono".
QLabel* label(const QString& text, int size, Tint tint = Tint::Default, bool mono = false);
// The box around the consent prompt: base background, thin border, 8 px corners.
QWidget* panel(QWidget* content, int padding);
// The box of a card: a faint wash, thin border, 6 px corners.
QWidget* card(QWidget* content, int padding);

}  // namespace korvel::ui::automations_window::install
