#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include "theme/theme.h"

namespace korvel::theme {

[[nodiscard]] QColor to_qcolor(const Color& color);

// The default looks that the theme gives Qt's widget kinds where a view
// names no style of its own: the window palette, and a style sheet for
// buttons, checkboxes, radio buttons, sliders, pick lists, progress bars,
// tables and rules.
[[nodiscard]] QPalette application_palette(const Theme& theme);
[[nodiscard]] QString application_style_sheet(const Theme& theme);

}  // namespace korvel::theme
