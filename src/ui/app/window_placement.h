#pragma once

// Where a new window goes: wholly on the screen it belongs to (the screen of
// the position asked for, else that of the window the user works in, else the
// primary one), at the size asked for or as much of it as the screen's free
// area holds, centred there when no position is asked for.

#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace korvel::ui::app {

// Room kept for the frame the window manager adds around a decorated
// window's client area: its title bar above, borders on the other sides.
inline constexpr int kFrameTop = 40;
inline constexpr int kFrameSide = 8;

struct Placement {
  QPoint frame_at;  // where the frame's top left corner goes (what QWidget::move takes)
  QSize size;       // the client area's size
  friend bool operator==(const Placement&, const Placement&) = default;
};

// Where a window of `size` (at least `minimum` where the screen allows) goes
// in the screen's free area `available`; `position` is the frame's corner
// asked for.
[[nodiscard]] Placement place_on_screen(const QRect& available, QSize size, QSize minimum,
                                        std::optional<QPoint> position, bool decorated);

// Resizes and moves `window`, not yet shown, by `place_on_screen`.
void place_new_window(QWidget& window, QSize size, QSize minimum, std::optional<QPoint> position, bool decorated);

}  // namespace korvel::ui::app
