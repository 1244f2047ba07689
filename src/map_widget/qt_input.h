#pragma once

// Qt's input events as the map canvases' CanvasInput: bounds and cursor in
// the coordinates of the widget's window.

#include <optional>

#include "map_widget/canvas_event.h"

class QEvent;
class QWidget;

namespace korvel::map_widget {

[[nodiscard]] std::optional<CanvasInput> canvas_input(const QEvent& event, const QWidget& canvas);
[[nodiscard]] Rect window_bounds(const QWidget& canvas);
// The modifiers an input event carries; the canvases compare them with the
// ones last reported, since Qt sends no key event for a modifier held
// before the window had focus.
[[nodiscard]] std::optional<Modifiers> event_modifiers(const QEvent& event);

}  // namespace korvel::map_widget
