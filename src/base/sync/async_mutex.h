#pragma once

// A lock that coroutines hold across their waits. Waiters queue in arrival
// order and the lock passes from one holder straight to the next. Waiting
// parks on a steady timer as the channels do (channel.h), so every caller
// must run on a single-threaded executor; a wait cannot be cancelled.

#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "base/sync/channel.h"

namespace korvel::sync {

class AsyncMutex {
 public:
  // Releases the lock when it goes.
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr) owner_->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* owner) : owner_(owner) {}
    AsyncMutex* owner_;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  [[nodiscard]] boost::asio::awaitable<Guard> lock();

 private:
  void unlock();

  std::mutex mutex_;
  bool held_ = false;
  std::deque<detail::Waiter> waiters_;
};

}  // namespace korvel::sync
