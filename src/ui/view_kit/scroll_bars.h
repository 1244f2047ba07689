#pragma once

// The thin, rounded scroll bars of the parts drawn over a session's own
// colours (the pane grid, script widgets).

class QAbstractScrollArea;

namespace korvel::ui::view_kit {

// Only the bars take the sheet: a sheet on the area would stop the theme's
// colours from reaching what it holds.
void style_scroll_bars(QAbstractScrollArea* area);

}  // namespace korvel::ui::view_kit
