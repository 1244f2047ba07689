/*
 * Chooses a screen for a new window, fits size and position to its free area with room for the
 * frame, and applies both to the widget.
 */
#include "ui/app/window_placement.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvel::ui::app {

// For a decorated 600x400 window on a free area of 1000x800 at (0, 0), the frame adds 16 and 48;
// the room left is 384 by 352, so the frame's corner goes to (192, 176).
Placement place_on_screen(const QRect& available, QSize size, QSize minimum, std::optional<QPoint> position,
                          bool decorated) {
  const int top = decorated ? kFrameTop : 0;
  const int side = decorated ? kFrameSide : 0;
  const int frame_w = 2 * side;
  const int frame_h = top + side;
  // The minimum gives way to the screen: a window larger than its screen
  // cannot be wholly on it.
  const int w = std::clamp(std::max(size.width(), minimum.width()), 1, std::max(1, available.width() - frame_w));
  const int h = std::clamp(std::max(size.height(), minimum.height()), 1, std::max(1, available.height() - frame_h));
  const int free_x = available.width() - (w + frame_w);
  const int free_y = available.height() - (h + frame_h);
  QPoint at = position.value_or(QPoint(available.left() + free_x / 2, available.top() + free_y / 2));
  // std::clamp needs an upper bound no lower than its lower one, hence the floor of zero on the
  // free room.
  at.setX(std::clamp(at.x(), available.left(), available.left() + std::max(0, free_x)));
  at.setY(std::clamp(at.y(), available.top(), available.top() + std::max(0, free_y)));
  return {at, QSize(w, h)};
}

namespace {

QScreen* screen_for(std::optional<QPoint> position) {
  if (position) {
    if (QScreen* s = QGuiApplication::screenAt(*position)) return s;
  }
  if (QWidget* active = QApplication::activeWindow()) {
    if (QScreen* s = active->screen()) return s;
  }
  return QGuiApplication::primaryScreen();
}

}  // namespace

void place_new_window(QWidget& window, QSize size, QSize minimum, std::optional<QPoint> position, bool decorated) {
  QScreen* screen = screen_for(position);
  if (screen == nullptr) {
    window.resize(size);
    if (position) window.move(*position);
    return;
  }
  const Placement placed = place_on_screen(screen->availableGeometry(), size, minimum, position, decorated);
  // Qt would enlarge the window to a minimum above the placed size, so the minimum is cut down
  // first.
  window.setMinimumSize(minimum.boundedTo(placed.size));
  window.resize(placed.size);
  window.move(placed.frame_at);
}

}  // namespace korvel::ui::app
