#pragma once

// Texts of the kit: labels in its text styles, glyphs of the icon font and
// the error lines of forms.

#include <optional>
#include <string>
#include <string_view>

#include <QLabel>
#include <QString>

#include "theme/color.h"

namespace korvel::ui::view_kit {

// The tones of text, in the theme's colours: the text colour, that colour
// at 40 % (Muted), 55 % (Secondary) or 38 % (Faint), the accent lightened
// 45 % towards white, the danger colour.
enum class TextStyle { Default, Muted, Secondary, Faint, Accent, Danger };

[[nodiscard]] theme::Color text_color(TextStyle style);

QString qt(std::string_view text);

// A wrapped plain text; size 0 keeps the application's size.
QLabel* text(const QString& content, int size = 0, TextStyle style = TextStyle::Default);
// The same from UTF-8.
QLabel* line(std::string_view content, int size = 0, TextStyle style = TextStyle::Default);
// One line of plain text cut to the label's width with "…", its whole
// text then in the tooltip: for names in rows too narrow to hold them.
QLabel* single_line(const QString& content, int size = 0, TextStyle style = TextStyle::Default);
// A glyph of the icon font.
QLabel* icon(char16_t code_point, int size);
// An error line: the text in the danger style, or an empty line of full
// width when there is none.
QLabel* error_line(const std::optional<std::string>& error);
// Sets an error line in place; a null line is left alone.
void set_error_line(QLabel* line, const std::optional<std::string>& error);

}  // namespace korvel::ui::view_kit
