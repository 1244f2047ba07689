#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "ui/components/connect/connect.h"

namespace korvel::ui::connect::test {

// Holds the dialog's state as the main window does: applies each message,
// runs its file operations at once and feeds their results back, and
// records the events and focus requests.
struct Driver {
  explicit Driver(State opened) : state(std::move(opened)) {}

  State state;
  std::vector<Event> events;
  std::vector<std::string_view> focus;

  // One update, its task left unrun.
  UpdateResult step(Message message) {
    UpdateResult result = update(state, std::move(message));
    if (result.event) events.push_back(*result.event);
    return result;
  }

  // One update and everything its task leads to.
  void send(Message message) {
    std::deque<Message> queue;
    queue.push_back(std::move(message));
    while (!queue.empty()) {
      UpdateResult result = step(std::move(queue.front()));
      queue.pop_front();
      for (const Effect& effect : result.task.effects) {
        if (const auto* f = std::get_if<task::Focus>(&effect)) {
          focus.push_back(f->input);
        } else if (auto next = perform(state.home, effect)) {
          queue.push_back(std::move(*next));
        }
      }
    }
  }
};

}  // namespace korvel::ui::connect::test
