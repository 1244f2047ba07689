#pragma once

// Runs a window-kit task's client calls to their end on an io_context of the
// test's thread, as the application's I/O thread would, and gives their
// messages (with the task's delivered ones first) in the order they came.
// Header-only: it needs the user interface, which the support library does
// not link.

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include "ui/window_kit/awaited.h"
#include "ui/window_kit/task.h"

namespace korvel::test {

template <class M>
std::vector<M> run_awaited(ui::window_kit::Task<M> task) {
  using T = ui::window_kit::Task<M>;
  std::vector<M> messages;
  boost::asio::io_context io;
  std::vector<std::unique_ptr<boost::asio::cancellation_signal>> cancels;
  for (auto& effect : std::move(task).take_effects()) {
    if (auto* deliver = std::get_if<typename T::Deliver>(&effect)) {
      messages.push_back(std::move(deliver->message));
    } else if (auto* await = std::get_if<typename T::Await>(&effect)) {
      cancels.push_back(std::make_unique<boost::asio::cancellation_signal>());
      await->start(ui::window_kit::IoCall{io.get_executor(), cancels.back()->slot()},
                   [&messages](std::optional<M> m) {
                     if (m) messages.push_back(std::move(*m));
                   });
    }
  }
  io.run();
  return messages;
}

}  // namespace korvel::test
