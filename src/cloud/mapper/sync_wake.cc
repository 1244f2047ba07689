/*
 * Parks the engine's coroutine on a timer that either runs out or is cancelled by notify. The
 * mutex guards `pending_` and `waiter_`, which decide whether a wake is kept or cancels the parked
 * timer.
 */
#include "cloud/mapper/sync_wake.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvel::mapper {

void SyncWake::notify() {
  std::shared_ptr<boost::asio::steady_timer> waiter;
  {
    std::lock_guard lock(mutex_);
    if (!waiter_) {
      pending_ = true;
      return;
    }
    waiter = std::move(waiter_);
    waiter_.reset();
  }
  // The waiter's own executor runs the cancel after it parked: it only
  // yields by parking.
  boost::asio::post(waiter->get_executor(), [waiter] { waiter->cancel(); });
}

boost::asio::awaitable<void> SyncWake::wait() {
  auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                           std::chrono::milliseconds(period_ms_.load()));
  {
    std::lock_guard lock(mutex_);
    if (pending_) {
      pending_ = false;
      co_return;
    }
    waiter_ = timer;
  }
  boost::system::error_code ec;
  co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  std::lock_guard lock(mutex_);
  // A timer that ran out is still held here; left in place, it would take the next notify, which
  // would then not set `pending_`.
  if (waiter_ == timer) waiter_.reset();
}

}  // namespace korvel::mapper
