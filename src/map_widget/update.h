#pragma once

// What a map canvas's update returns: an optional task for the owner's
// runtime and an optional event for the owner.

#include <optional>
#include <utility>

#include "ui/window_kit/task.h"

namespace korvel::map_widget {

template <class M, class Event>
struct Update {
  std::optional<ui::window_kit::Task<M>> task;
  std::optional<Event> event;

  static Update none() { return {}; }
  static Update with_event(Event e) { return Update{std::nullopt, std::move(e)}; }

  // The task's messages pass through `convert`; the event is kept.
  template <class F>
  auto map_message(F convert) && -> Update<std::invoke_result_t<F, M>, Event> {
    Update<std::invoke_result_t<F, M>, Event> out;
    if (task) out.task = std::move(*task).map(std::move(convert));
    out.event = std::move(event);
    return out;
  }
};

}  // namespace korvel::map_widget
