#pragma once

// The theme the kit's parts are drawn in, and the looks a view built from
// them takes as a whole.

#include <QString>

#include "theme/theme.h"

namespace korvel::ui::view_kit {

// The dialogs' theme, made once.
const theme::Theme& dialog_theme();

// The looks every part of a dialog takes from the theme, whatever the
// window around it sets: text colours, text inputs, clear scroll areas.
QString dialog_style_sheet();

}  // namespace korvel::ui::view_kit
