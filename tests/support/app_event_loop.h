#pragma once

// Runs the real application's event loop for a test that drives it: a poll
// on every turn (every 5 ms) once a main window is up, until the poll says
// the test is done or its patience runs out, then every window is closed as
// the user would, which ends the loop. Header-only: it needs the user
// interface, which the test support library does not link.

#include <chrono>
#include <functional>
#include <utility>

#include <QObject>
#include <QTimer>

#include "ui/app/application.h"

namespace korvel::test {

// `poll` returns true once the test has done all it came for. The event
// loop's exit status.
inline int run_app_until(ui::app::Application& app, std::function<bool(const ui::app::Korvel& state)> poll,
                         std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto* timer = new QTimer(&app);
  QObject::connect(timer, &QTimer::timeout, &app, [&app, timer, deadline, poll = std::move(poll)] {
    const ui::app::Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    if (poll(*state) || std::chrono::steady_clock::now() > deadline) {
      timer->stop();
      app.close_all_windows();
    }
  });
  timer->start(5);
  return app.exec();
}

}  // namespace korvel::test
