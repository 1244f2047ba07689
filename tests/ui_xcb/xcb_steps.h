#pragma once

// Drives the real application on the X server in steps: each step is tried
// on every turn of the event loop until it reports that it acted, so it can
// wait for what the one before set off (a window mapped, a message applied,
// a move the server delivered).

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>

#include "support/app_event_loop.h"
#include "ui/app/application.h"

namespace korvel::ui::app::test {

class Steps {
 public:
  struct Step {
    std::string what;
    std::function<bool(const Korvel& state)> act;
  };

  Steps(Application& app, std::vector<Step> steps) : app_(app), steps_(std::move(steps)) {}

  // Runs the application until every step has acted or 20 s have passed,
  // then closes every window; the exit status of the event loop.
  int run() {
    return korvel::test::run_app_until(
        app_,
        [this](const Korvel& state) {
          while (next_ < steps_.size() && steps_[next_].act(state)) ++next_;
          return next_ == steps_.size();
        },
        std::chrono::seconds(20));
  }

  // The step that did not act in time, or "none".
  [[nodiscard]] std::string stalled_at() const { return next_ < steps_.size() ? steps_[next_].what : "none"; }

 private:
  Application& app_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// The last pointer position a move event brought, from the X server or a
// test; a warp of the real pointer is only done once its move has come in.
class MoveWatch : public QObject {
 public:
  MoveWatch() { qApp->installEventFilter(this); }
  ~MoveWatch() override { qApp->removeEventFilter(this); }
  MoveWatch(const MoveWatch&) = delete;
  MoveWatch& operator=(const MoveWatch&) = delete;
  [[nodiscard]] QPoint last() const { return last_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) last_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    return false;
  }

 private:
  QPoint last_;
};

inline bool on_x11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace korvel::ui::app::test
