#pragma once

// Runs the client calls of a window-kit task (its Await effects) on an I/O
// executor of the test's and waits for each message, in the task's order.
// Other effects are left unrun (run_task.h runs those).

#include <future>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "ui/window_kit/awaited.h"

namespace korvel::test {

template <class M>
std::vector<M> run_awaits(ui::window_kit::Task<M> task, const boost::asio::any_io_executor& executor) {
  using T = ui::window_kit::Task<M>;
  std::vector<M> messages;
  for (auto& effect : std::move(task).take_effects()) {
    auto* await = std::get_if<typename T::Await>(&effect);
    if (await == nullptr) continue;
    boost::asio::cancellation_signal cancel;
    std::promise<std::optional<M>> answer;
    auto done = answer.get_future();
    await->start(ui::window_kit::IoCall{executor, cancel.slot()},
                 [&answer](std::optional<M> m) { answer.set_value(std::move(m)); });
    if (auto m = done.get()) messages.push_back(std::move(*m));
  }
  return messages;
}

}  // namespace korvel::test
