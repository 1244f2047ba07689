/*
 * Turns Qt's key, mouse and wheel events on a canvas widget into the map's own input values, with
 * every position and the canvas bounds in the coordinates of the top-level window. Nothing is kept
 * between calls: each result is built from the event, the widget's present place and, at first,
 * the global cursor.
 */
#include "map_widget/qt_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace korvel::map_widget {
namespace {

Button button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return Button::Left;
    case Qt::RightButton: return Button::Right;
    case Qt::MiddleButton: return Button::Middle;
    default: return Button::Other;
  }
}

Modifiers modifiers_of(Qt::KeyboardModifiers m) {
  // Qt reports the Command key of a Mac as Control and Control as Meta.
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
          m.testFlag(Qt::MetaModifier)};
}

// With the canvas's corner at (200, 50) in its window, a local (10.5, 4) gives (210.5, 54); the
// fraction survives because only the corner is in whole pixels.
Vec2 in_window(const QWidget& canvas, QPointF local) {
  const QPoint origin = canvas.mapTo(canvas.window(), QPoint(0, 0));
  return {static_cast<float>(local.x() + origin.x()), static_cast<float>(local.y() + origin.y())};
}

}  // namespace

// None means the event's type is not one read here, which differs from modifiers that are all
// released.
std::optional<Modifiers> event_modifiers(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel: return modifiers_of(static_cast<const QInputEvent&>(event).modifiers());
    default: return std::nullopt;
  }
}

Rect window_bounds(const QWidget& canvas) {
  const QPoint origin = canvas.mapTo(canvas.window(), QPoint(0, 0));
  return {static_cast<float>(origin.x()), static_cast<float>(origin.y()), static_cast<float>(canvas.width()),
          static_cast<float>(canvas.height())};
}

std::optional<CanvasInput> canvas_input(const QEvent& event, const QWidget& canvas) {
  // Moved stands unless a case below replaces it, so a mouse move sets only the cursor.
  CanvasInput in{input::Moved{}, window_bounds(canvas), std::nullopt};
  const QPointF cursor = canvas.mapFromGlobal(QCursor::pos());
  // Key events carry no position, so theirs comes from here and stays empty while the pointer is
  // off the canvas.
  if (canvas.rect().contains(cursor.toPoint())) in.cursor = in_window(canvas, cursor);
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto& key = static_cast<const QKeyEvent&>(event);
      if (event.type() == QEvent::KeyPress && key.key() == Qt::Key_Escape) {
        in.event = input::EscapePressed{};
      } else {
        // Releasing Escape lands here too. QKeyEvent's own modifiers() already counts the key that
        // just went down or up.
        in.event = input::ModifiersChanged{modifiers_of(key.modifiers())};
      }
      return in;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      // Set without the bounds check above, so a drag that leaves the canvas still reports where
      // it is.
      in.cursor = in_window(canvas, mouse.position());
      if (event.type() == QEvent::MouseButtonPress) in.event = input::Pressed{button_of(mouse.button())};
      else if (event.type() == QEvent::MouseButtonRelease) in.event = input::Released{button_of(mouse.button())};
      return in;
    }
    case QEvent::Wheel: {
      const auto& wheel = static_cast<const QWheelEvent&>(event);
      in.cursor = in_window(canvas, wheel.position());
      // Pixel deltas win when either axis has one; otherwise an angle of -240 becomes -2 lines.
      if (!wheel.pixelDelta().isNull()) {
        in.event = input::WheelPixels{static_cast<float>(wheel.pixelDelta().x()),
                                      static_cast<float>(wheel.pixelDelta().y())};
      } else {
        // 120 angle units are one line of a wheel's notch.
        in.event = input::WheelLines{static_cast<float>(wheel.angleDelta().x()) / 120.0F,
                                     static_cast<float>(wheel.angleDelta().y()) / 120.0F};
      }
      return in;
    }
    default: return std::nullopt;
  }
}


}  // namespace korvel::map_widget
