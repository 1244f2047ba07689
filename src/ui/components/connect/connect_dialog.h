#pragma once

// The connect dialog as one widget that runs itself: it keeps the State,
// applies each message with connect::update, runs the file operations a
// message leaves on Qt's thread pool and feeds their results back on the
// user-interface thread, and hands the dialog's events to its owner.

#include <functional>

#include <QWidget>

#include "ui/components/connect/connect.h"
#include "ui/components/connect/connect_view.h"

namespace korvel::ui::connect {

class ConnectDialog : public QWidget {
 public:
  using EventHandler = std::function<void(const Event&)>;

  ConnectDialog(State state, EventHandler on_event, QWidget* parent = nullptr);

  // Applies one message, shows the result and starts its task.
  void send(Message message);

  [[nodiscard]] const State& state() const { return state_; }
  [[nodiscard]] ConnectView& view() { return *view_; }
  // File operations started and not yet answered.
  [[nodiscard]] int pending_tasks() const { return pending_; }

 private:
  void run(const Task& task);

  State state_;
  EventHandler on_event_;
  ConnectView* view_;
  int pending_ = 0;
};

}  // namespace korvel::ui::connect
