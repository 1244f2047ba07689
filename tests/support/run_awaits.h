#pragma once

// Runs the client calls of a window-kit task (its Await effects) on an I/O
// executor of the test's, all at once as the application does, and waits
// for their messages, given in the task's order. Other effects are left
// unrun (run_task.h runs those).

#include <future>
#include <memory>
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
  struct Call {
    boost::asio::cancellation_signal cancel;
    std::promise<std::optional<M>> answer;
  };
  std::vector<std::unique_ptr<Call>> calls;
  for (auto& effect : std::move(task).take_effects()) {
    auto* await = std::get_if<typename T::Await>(&effect);
    if (await == nullptr) continue;
    auto& call = *calls.emplace_back(std::make_unique<Call>());
    await->start(ui::window_kit::IoCall{executor, call.cancel.slot()},
                 [&call](std::optional<M> m) { call.answer.set_value(std::move(m)); });
  }
  std::vector<M> messages;
  for (auto& call : calls) {
    if (auto m = call->answer.get_future().get()) messages.push_back(std::move(*m));
  }
  return messages;
}

}  // namespace korvel::test
