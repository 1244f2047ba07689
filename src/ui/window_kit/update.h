#pragma once

// What every window's, dialog's and canvas's update returns: the work left
// to do as a task, and at most one event for the owner, who decides what
// the event means. The task is empty when there is nothing to do.

#include <optional>
#include <type_traits>
#include <utility>

#include "ui/window_kit/task.h"

namespace korvel::ui::window_kit {

template <class M, class Event>
struct Update {
  Task<M> task;
  std::optional<Event> event;

  Update() = default;
  // An update that only leaves work; lets a handler return its task.
  Update(Task<M> work) : task(std::move(work)) {}  // NOLINT(google-explicit-constructor)

  static Update none() { return {}; }
  static Update with_task(Task<M> work) { return Update(std::move(work)); }
  static Update with_event(Event e) {
    Update out;
    out.event = std::move(e);
    return out;
  }

  // The task's messages pass through `convert`; the event is kept.
  template <class F>
  auto map_message(F convert) && -> Update<std::invoke_result_t<F, M>, Event> {
    Update<std::invoke_result_t<F, M>, Event> out(std::move(task).map(std::move(convert)));
    out.event = std::move(event);
    return out;
  }
};

}  // namespace korvel::ui::window_kit
