#pragma once

// The sync engine's wake-up. A wake given while the engine is not waiting is
// kept, at most one, so its next wait returns at once: any number of wakes
// during a pass make exactly one more pass.

#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace korvel::mapper {

class SyncWake {
 public:
  // From any thread.
  void notify();
  // From one coroutine at a time, on a single-threaded executor.
  boost::asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  bool pending_ = false;
  std::shared_ptr<boost::asio::steady_timer> waiter_;
};

}  // namespace korvel::mapper
