#pragma once

// The coroutines that wait on a channel (channel.h): for room to send, for a
// value, or for a value to be ready. Each parks on a steady timer that the
// other side cancels through the timer's executor, so the coroutine must run
// on a single-threaded executor (a session's io_context).

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/error.h"
#include "base/sync/channel.h"

namespace korvel::sync {

namespace detail {

using Timer = boost::asio::steady_timer;

inline void wake_timer(const std::shared_ptr<void>& timer) {
  auto t = std::static_pointer_cast<Timer>(timer);
  boost::asio::post(t->get_executor(), [t] { t->cancel(); });
}

inline Waiter waiter_for(const std::shared_ptr<Timer>& timer) { return Waiter{timer, &wake_timer}; }

// Parks the calling coroutine until woken (or cancelled).
inline boost::asio::awaitable<void> park(const std::shared_ptr<Timer>& timer) {
  boost::system::error_code ec;
  co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
}

inline boost::asio::awaitable<bool> cancelled() {
  auto cs = co_await boost::asio::this_coro::cancellation_state;
  co_return cs.cancelled() != boost::asio::cancellation_type::none;
}

struct ChannelAccess {
  template <class T>
  static boost::asio::awaitable<Status> send(const Sender<T>& sender, T value) {
    const auto& state = sender.state_;
    if (!state) co_return make_error("channel closed", ErrorKind::ChannelClosed);
    const auto executor = co_await boost::asio::this_coro::executor;
    std::shared_ptr<Timer> timer;
    for (;;) {
      std::shared_ptr<const std::function<void()>> wake;
      bool delivered = false;
      bool closed = false;
      {
        std::lock_guard lock(state->mutex);
        if (state->receiver_gone) {
          closed = true;
        } else if (state->values.size() < state->capacity) {
          wake = state->take_receiver_wake(state->push(std::move(value)));
          delivered = true;
        } else {
          if (!timer) timer = std::make_shared<Timer>(executor);
          timer->expires_at(Timer::time_point::max());
          state->sender_waiters.push_back(waiter_for(timer));
        }
      }
      if (closed) co_return make_error("channel closed", ErrorKind::ChannelClosed);
      if (delivered) {
        if (wake) (*wake)();
        co_return Status{};
      }
      co_await park(timer);
      if (co_await cancelled()) {
        std::lock_guard lock(state->mutex);
        std::erase_if(state->sender_waiters, [&](const Waiter& w) { return w.timer == timer; });
        co_return make_error("send cancelled");
      }
    }
  }

  template <class T>
  static boost::asio::awaitable<std::optional<T>> receive(Receiver<T>& receiver) {
    if (!receiver.state_) co_return std::nullopt;
    std::shared_ptr<Timer> timer;
    for (;;) {
      if (auto v = receiver.try_receive()) co_return v;
      if (receiver.ended_) co_return std::nullopt;
      if (!timer) timer = std::make_shared<Timer>(co_await boost::asio::this_coro::executor);
      timer->expires_at(Timer::time_point::max());
      const auto& state = receiver.state_;
      {
        std::lock_guard lock(state->mutex);
        if (!state->values.empty() || state->senders == 0) continue;
        state->receiver_waiter = waiter_for(timer);
      }
      co_await park(timer);
      if (co_await cancelled()) {
        std::lock_guard lock(state->mutex);
        state->receiver_waiter.reset();
        co_return std::nullopt;
      }
    }
  }

  template <class T>
  static boost::asio::awaitable<void> wait(Receiver<T>& receiver) {
    if (!receiver.state_) co_return;
    std::shared_ptr<Timer> timer;
    for (;;) {
      if (!receiver.taken_.empty()) co_return;
      if (!timer) timer = std::make_shared<Timer>(co_await boost::asio::this_coro::executor);
      timer->expires_at(Timer::time_point::max());
      const auto& state = receiver.state_;
      {
        std::lock_guard lock(state->mutex);
        if (!state->values.empty() || state->senders == 0) co_return;
        state->receiver_draining = false;
        state->receiver_waiter = waiter_for(timer);
      }
      co_await park(timer);
      if (co_await cancelled()) {
        std::lock_guard lock(state->mutex);
        state->receiver_waiter.reset();
        co_return;
      }
    }
  }
};

}  // namespace detail

// Waits for room; fails when the receiver is gone.
template <class T>
[[nodiscard]] boost::asio::awaitable<Status> send(const Sender<T>& sender, T value) {
  return detail::ChannelAccess::send(sender, std::move(value));
}

// Waits for one value; nothing once the stream has ended or when the wait
// is cancelled.
template <class T>
boost::asio::awaitable<std::optional<T>> receive(Receiver<T>& receiver) {
  return detail::ChannelAccess::receive(receiver);
}

// Waits until a value is ready or the stream has ended, without taking
// anything; safe to race against other waits, since a losing wait takes
// nothing that could be dropped.
template <class T>
boost::asio::awaitable<void> wait(Receiver<T>& receiver) {
  return detail::ChannelAccess::wait(receiver);
}

}  // namespace korvel::sync
