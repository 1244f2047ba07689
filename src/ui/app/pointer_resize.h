#pragma once

// Resizing a borderless window by one of its grips when the window manager
// will not do it (one without _NET_WM_MOVERESIZE, or none at all, as on a
// bare X server): the window's edge follows the pointer until the left
// button is released.

#include <QPoint>
#include <QRect>
#include <QSize>

#include "ui/window/resize_edge.h"

class QWidget;

namespace korvel::ui::app {

// The window's geometry after the pointer travelled `travel` since the
// press on the grip of `edge`; the opposite edges stay put and the window
// keeps at least `minimum`.
[[nodiscard]] QRect resized_geometry(const QRect& start, QPoint travel, window::ResizeEdge edge, QSize minimum);

// Follows the pointer from where it is now; ends at the release of the left
// button, or at the first move without it held (a click too short to drag).
void follow_pointer_resize(QWidget* window, window::ResizeEdge edge);

}  // namespace korvel::ui::app
