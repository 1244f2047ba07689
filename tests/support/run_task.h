#pragma once

// Runs a window-kit task at once on the test's thread: delivered messages
// and the results of spawned work are collected in the task's order, window
// commands are kept for the test to read or answer, and a timer's message is
// kept apart, since no time passes. Other effects are left unrun.

#include <utility>
#include <variant>
#include <vector>

#include "ui/window_kit/task.h"

namespace korvel::test {

template <class M>
struct TaskRun {
  std::vector<M> messages;
  std::vector<typename ui::window_kit::Task<M>::Window> commands;  // with their replies
  std::vector<M> delayed;
};

template <class M>
TaskRun<M> run_task(ui::window_kit::Task<M> task) {
  using T = ui::window_kit::Task<M>;
  TaskRun<M> run;
  for (auto& effect : std::move(task).take_effects()) {
    if (auto* deliver = std::get_if<typename T::Deliver>(&effect)) {
      run.messages.push_back(std::move(deliver->message));
    } else if (auto* spawn = std::get_if<typename T::Spawn>(&effect)) {
      if (auto message = spawn->work()) run.messages.push_back(std::move(*message));
    } else if (auto* window = std::get_if<typename T::Window>(&effect)) {
      run.commands.push_back(std::move(*window));
    } else if (auto* after = std::get_if<typename T::After>(&effect)) {
      run.delayed.push_back(std::move(after->message));
    }
  }
  return run;
}

}  // namespace korvel::test
