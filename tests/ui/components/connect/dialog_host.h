#pragma once

// The connect dialog run on its own, as the main window runs it: keeps the
// State, applies each message with connect::update, runs the file work on
// Qt's thread pool and feeds the results back on the user-interface thread,
// carries out focus requests and records the dialog's events. The dialog's
// tasks hold nothing but those two kinds of work.

#include <functional>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/components/connect/connect.h"
#include "ui/components/connect/connect_view.h"

namespace korvel::ui::connect::test {

class DialogHost : public QWidget {
 public:
  using EventHandler = std::function<void(const Event&)>;

  DialogHost(State state, EventHandler on_event) : state_(std::move(state)), on_event_(std::move(on_event)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ConnectView([this](Message m) { send(std::move(m)); }, this);
    layout->addWidget(view_);
    view_->render(state_);
  }

  // Applies one message, shows the result and starts its task.
  void send(Message message) {
    Update result = connect::update(state_, std::move(message));
    view_->render(state_);
    if (result.event) {
      if (on_event_) on_event_(*result.event);
      return;
    }
    run(std::move(result.task));
  }

  [[nodiscard]] const State& state() const { return state_; }
  // File operations started and not yet answered.
  [[nodiscard]] int pending_tasks() const { return pending_; }

 private:
  void run(Task task) {
    for (Task::Effect& effect : std::move(task).take_effects()) {
      if (auto* window = std::get_if<Task::Window>(&effect)) {
        if (const auto* focus = std::get_if<window_kit::window_command::FocusInput>(&window->command)) {
          view_->focus_input(focus->input);
        }
      } else if (auto* spawn = std::get_if<Task::Spawn>(&effect)) {
        ++pending_;
        QThreadPool::globalInstance()->start([work = std::move(spawn->work), guard = QPointer<DialogHost>(this)] {
          std::optional<Message> result = work();
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [guard, result = std::move(result)]() mutable {
                if (!guard) return;
                --guard->pending_;
                if (result) guard->send(std::move(*result));
              },
              Qt::QueuedConnection);
        });
      }
    }
  }

  State state_;
  EventHandler on_event_;
  ConnectView* view_ = nullptr;
  int pending_ = 0;
};

}  // namespace korvel::ui::connect::test
