#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "ui/window/window_tracker.h"

class QWidget;
class QEvent;

namespace korvel::ui::window {

// Whether the windowing layer tells windows where they are. Wayland does
// not; positions then stay unknown and pane drags tear out instead.
[[nodiscard]] bool platform_reports_window_positions();

// Turns one top-level window's Qt events into tracking events: opened,
// resized, rescaled and focused always; moved and cursor moves only while a
// pane drag is in progress, so ordinary mouse movement costs nothing.
class WindowTrackerFeed : public QObject {
 public:
  using Sink = std::function<void(WindowId, const TrackingEvent&)>;

  WindowTrackerFeed(QWidget* window, WindowId id, Sink sink, bool positions_known = platform_reports_window_positions());
  ~WindowTrackerFeed() override;
  WindowTrackerFeed(const WindowTrackerFeed&) = delete;
  WindowTrackerFeed& operator=(const WindowTrackerFeed&) = delete;

  // While set, moves and cursor positions are reported too.
  void set_pane_drag_active(bool active);
  [[nodiscard]] WindowId id() const { return id_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void emit_event(const TrackingEvent& event) const;
  [[nodiscard]] std::optional<Point> window_position() const;
  void report_scale();

  QPointer<QWidget> window_;
  WindowId id_;
  Sink sink_;
  bool positions_known_;
  bool drag_active_ = false;
  float last_scale_ = 0.0F;
};

}  // namespace korvel::ui::window
