/*
 * Passes a lock between coroutines through a queue of parked timers; the std::mutex guards only
 * the flag and the queue and is released before a wait.
 */
#include "base/sync/async_mutex.h"

#include "base/sync/channel_await.h"

namespace korvel::sync {

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                           boost::asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(mutex_);
    if (!held_) {
      held_ = true;
      co_return Guard(this);
    }
    waiters_.push_back(detail::waiter_for(timer));
  }
  // unlock() hands the lock over before it wakes us.
  co_await detail::park(timer);
  co_return Guard(this);
}

void AsyncMutex::unlock() {
  std::lock_guard lock(mutex_);
  if (waiters_.empty()) {
    held_ = false;
    return;
  }
  // held_ stays true through the handover, so a lock() that runs before the woken waiter resumes
  // queues up instead of overtaking it.
  waiters_.front().wake();
  waiters_.pop_front();
}

}  // namespace korvel::sync
