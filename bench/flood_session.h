#pragma once

// The session of a flood benchmark, held as the interface holds one: spawned
// for the character "Hero" of a server, with a wait for its events that ends
// as soon as some arrive; the send guard lifted only for a benchmark of
// sending itself. It stays where it was made (the queue's wake-up
// refers to it).

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/config/home.h"
#include "core/engine/engine_factory.h"
#include "core/runtime/spawn.h"

namespace bench {

class FloodSession {
 public:
  FloodSession(korvel::session::SessionId id, const korvel::config::Home& home, std::string server,
               korvel::engine::ScriptEngineFactory engines,
               korvel::automation::SendGuarding guarding = korvel::automation::SendGuarding::On)
      : events_(korvel::runtime::spawn(std::make_shared<const korvel::runtime::SessionParams>(korvel::runtime::SessionParams{
            .id = id,
            .home = home,
            .server = std::make_shared<const std::string>(std::move(server)),
            .character = std::make_shared<const std::string>("Hero"),
            .subtext = std::make_shared<const std::string>(""),
            .widget_reset = {},
            .engine_factory = std::move(engines),
            .send_guarding = guarding,
        }))) {
    events_.set_on_ready([this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      ready_.notify_one();
    });
  }
  FloodSession(const FloodSession&) = delete;
  FloodSession& operator=(const FloodSession&) = delete;

  // Until events arrive, or 100 ms at the most.
  void wait() {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::milliseconds(100), [&] { return woken_; });
    woken_ = false;
  }
  korvel::session::EventReceiver& events() { return events_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool woken_ = false;
  korvel::session::EventReceiver events_;
};

}  // namespace bench
