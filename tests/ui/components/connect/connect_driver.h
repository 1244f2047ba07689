#pragma once

#include <deque>
#include <string>
#include <vector>

#include "support/run_task.h"
#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::test {

// Holds the dialog's state as the main window does: applies each message,
// runs its tasks at once and feeds their results back, and records the
// events and focus requests.
struct Driver {
  explicit Driver(State opened) : state(std::move(opened)) {}

  State state;
  std::vector<Event> events;
  std::vector<std::string> focus;

  // One update, its task left unrun.
  Update step(Message message) {
    Update result = update(state, std::move(message));
    if (result.event) events.push_back(*result.event);
    return result;
  }

  // One update and everything its task leads to.
  void send(Message message) { finish(step(std::move(message))); }

  // Runs the task of a step already taken, and everything it leads to.
  void finish(Update stepped) {
    std::deque<Message> queue;
    take(std::move(stepped.task), queue);
    while (!queue.empty()) {
      Update result = step(std::move(queue.front()));
      queue.pop_front();
      take(std::move(result.task), queue);
    }
  }

 private:
  void take(Task task, std::deque<Message>& queue) {
    auto run = korvel::test::run_task(std::move(task));
    for (const auto& window : run.commands) {
      if (const auto* f = std::get_if<window_kit::window_command::FocusInput>(&window.command)) {
        focus.push_back(f->input);
      }
    }
    for (Message& m : run.messages) queue.push_back(std::move(m));
  }
};

}  // namespace korvel::ui::connect::test
