#pragma once

// The sync engine's wake-up. A wake given while the engine is not waiting is
// kept, at most one, so its next wait returns at once: any number of wakes
// during a pass make exactly one more pass. A wait also ends on its own
// once the period has passed, so changes made elsewhere (another device,
// the service's own) arrive without anyone waking the engine.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace korvel::mapper {

// Long enough that an idle session's listing costs the service little.
inline constexpr std::chrono::milliseconds kSyncPeriod = std::chrono::minutes(2);

class SyncWake {
 public:
  // From any thread.
  void notify();
  // From one coroutine at a time, on a single-threaded executor: returns at
  // a wake, or when the period has passed.
  boost::asio::awaitable<void> wait();
  // For the waits that begin after the call.
  void set_period(std::chrono::milliseconds period) { period_ms_.store(period.count()); }

 private:
  std::atomic<std::chrono::milliseconds::rep> period_ms_{kSyncPeriod.count()};
  std::mutex mutex_;
  bool pending_ = false;
  std::shared_ptr<boost::asio::steady_timer> waiter_;
};

}  // namespace korvel::mapper
