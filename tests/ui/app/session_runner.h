#pragma once

// The Qt runner's part, done by hand for the tests that take a whole
// session through the application model without widgets: carries out tasks
// at once (blocking work included, timers left alone), starts the runtime of
// every session in the subscription and feeds its events back as messages.

#include <chrono>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"
#include "support/app_update_fixtures.h"
#include "ui/app/subscription.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app::test {

// How long a session on loopback may take to do what a test waits for.
inline constexpr auto kPatience = std::chrono::seconds(20);

class Runner {
 public:
  explicit Runner(Korvel& state) : state_(state) {}

  void run(AppTask task) {
    for (auto& effect : std::move(task).take_effects()) {
      if (auto* d = std::get_if<AppTask::Deliver>(&effect)) {
        queue_.push_back(std::move(d->message));
      } else if (auto* s = std::get_if<AppTask::Spawn>(&effect)) {
        if (auto m = s->work()) queue_.push_back(std::move(*m));
      } else if (const auto* w = std::get_if<AppTask::Window>(&effect)) {
        commands_.push_back(describe(w->command));
      }
    }
  }

  void send(Message m) {
    queue_.push_back(std::move(m));
    settle();
  }

  // Applies queued messages and whatever the sessions have sent so far.
  void settle() {
    drain();
    for (const Source& s : subscription(state_)) {
      const auto* events = std::get_if<source::SessionEvents>(&s);
      if (events == nullptr || receivers_.contains(events->session)) continue;
      if (auto rx = state_.sessions.start_runtime(events->session)) receivers_.emplace(events->session, std::move(*rx));
    }
    std::erase_if(receivers_, [&](const auto& e) { return !state_.sessions.contains(e.first); });
    for (auto& [id, rx] : receivers_) {
      while (auto e = rx.try_receive()) queue_.push_back(message::SessionEvent{id, std::move(e->event)});
    }
    drain();
  }

  template <class P>
  bool until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // The window commands the tasks gave, as `describe` writes them.
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  void drain() {
    while (!queue_.empty()) {
      Message next = std::move(queue_.front());
      queue_.erase(queue_.begin());
      run(update(state_, std::move(next)));
    }
  }

  Korvel& state_;
  std::vector<Message> queue_;
  std::map<session::SessionId, session::EventReceiver> receivers_;
  std::vector<std::string> commands_;
};

inline void join_all_runtime_threads() {
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "a session runtime thread did not end";
  }
}

inline bool shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace korvel::ui::app::test
