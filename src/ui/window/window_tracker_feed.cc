/*
 * Watches one top-level window through a Qt event filter and passes what it sees to the sink as
 * tracking events. The filter stays on the window throughout and is added to the application
 * during a pane drag, when cursor moves are needed from child widgets too.
 */
#include "ui/window/window_tracker_feed.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

namespace korvel::ui::window {

bool platform_reports_window_positions() {
  // A prefix match, so variants such as "wayland-egl" count as well.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The window becomes the feed's parent and deletes it with its other children, so it must not be
// null.
WindowTrackerFeed::WindowTrackerFeed(QWidget* window, WindowId id, Sink sink, bool positions_known)
    : QObject(window), window_(window), id_(id), sink_(std::move(sink)), positions_known_(positions_known) {
  window->installEventFilter(this);
}

WindowTrackerFeed::~WindowTrackerFeed() {
  if (drag_active_ && qApp != nullptr) qApp->removeEventFilter(this);
}

void WindowTrackerFeed::set_pane_drag_active(bool active) {
  if (active == drag_active_ || qApp == nullptr) return;
  drag_active_ = active;
  // Cursor moves reach whichever child holds the mouse, so the drag watches
  // the whole application while it lasts.
  if (active) {
    qApp->installEventFilter(this);
    // Moves outside a drag go unreported, so the drag begins with a fresh position.
    if (auto position = window_position()) emit_event(PositionReported{position});
  } else {
    qApp->removeEventFilter(this);
  }
}

void WindowTrackerFeed::emit_event(const TrackingEvent& event) const {
  if (sink_) sink_(id_, event);
}

std::optional<Point> WindowTrackerFeed::window_position() const {
  if (!positions_known_ || window_ == nullptr) return std::nullopt;
  const QPoint p = window_->pos();
  return Point{static_cast<float>(p.x()), static_cast<float>(p.y())};
}

void WindowTrackerFeed::report_scale() {
  const auto scale = static_cast<float>(window_->devicePixelRatioF());
  // Starting from 0, the first call reports: 0 to 1.0 emits, 1.0 again does not, 1.5 does.
  if (scale == last_scale_) return;
  last_scale_ = scale;
  emit_event(Rescaled{scale});
}

bool WindowTrackerFeed::eventFilter(QObject* watched, QEvent* event) {
  if (window_ == nullptr) return false;
  if (watched == window_) {
    const Size size{static_cast<float>(window_->width()), static_cast<float>(window_->height())};
    switch (event->type()) {
      case QEvent::Show:
        emit_event(Opened{window_position(), size});
        report_scale();
        break;
      case QEvent::Resize:
        emit_event(Resized{size});
        break;
      case QEvent::Move:
        if (drag_active_) {
          if (auto position = window_position()) emit_event(Moved{*position});
        }
        break;
      case QEvent::WindowActivate:
        emit_event(Focused{});
        break;
      case QEvent::ScreenChangeInternal:  // a screen of another scale
        report_scale();
        break;
      default:
        break;
    }
  }
  if (drag_active_ && event->type() == QEvent::MouseMove) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Drops moves over other windows, and those sent to objects that are not widgets.
    if (widget != nullptr && widget->window() == window_) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A child's own coordinates would not do; with the window's origin at (100, 100), global
      // (90, 150) becomes (-10, 50), outside the window.
      const QPointF local = window_->mapFromGlobal(mouse->globalPosition());
      emit_event(CursorMoved{Point{static_cast<float>(local.x()), static_cast<float>(local.y())}});
    }
  }
  // False lets the event go on to its receiver.
  return false;
}

}  // namespace korvel::ui::window
