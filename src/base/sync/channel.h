#pragma once

// Queues between a session's runtime thread and the rest of the program.
//
// A channel has many senders and one receiver. Senders never block a thread:
// `try_send` refuses when the channel is full or its receiver is gone, and the
// coroutine `send` waits for room. The receiver sees the end of the stream
// once every sender is gone and what they sent has been taken; dropping the
// receiver makes every later send fail.
//
// Waiting is done on steady timers whose cancellation is posted to the
// waiter's executor, so a waiter must run on a single-threaded executor (a
// session's io_context); the coroutines that wait (`send`, `receive`,
// `wait`) are in channel_await.h, so that the many files that only pass a
// channel's ends around don't parse Asio. A receiver outside Asio (the UI thread) installs a
// wake callback instead and drains with try_receive until it returns nothing:
// the callback runs only when a value lands in an empty channel (or the last
// sender goes), not for every value.
//
// An unbounded channel's receiver takes everything queued under one lock and
// hands it out from its own buffer, so a flood of values costs one lock per
// batch on the receiving side. A bounded channel hands out one value at a
// time, so its bound still counts every value not yet received. Asio's own channels are
// not used: in Boost 1.81 a cancelled receive leaves a buffered channel
// refusing every later try_send, and the runtime's idle wait cancels receives.

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>
#include <utility>

#include "base/error.h"

namespace korvel::sync {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

namespace detail {

// Wakes one coroutine parked on a timer, from any thread; the timer's type
// is known only where coroutines wait (channel_await.h).
struct Waiter {
  std::shared_ptr<void> timer;
  void (*wake_timer)(const std::shared_ptr<void>& timer) = nullptr;
  void wake() const { wake_timer(timer); }
};

struct ChannelAccess;

// A first-in, first-out queue over one vector: taking from the front moves a
// head index, and the vector is compacted once the taken part outweighs the
// rest. Its room is kept while it is in use, so a steady stream of values
// costs no allocation; a queue that empties after a burst gives back all but
// `kKeptRoom` values' worth.
template <class T>
class VectorQueue {
 public:
  static constexpr std::size_t kKeptRoom = 4096;

  VectorQueue() = default;
  VectorQueue(VectorQueue&& o) noexcept : values_(std::move(o.values_)), head_(std::exchange(o.head_, 0)) {
    o.values_.clear();
  }
  VectorQueue& operator=(VectorQueue&& o) noexcept {
    VectorQueue(std::move(o)).swap(*this);
    return *this;
  }

  bool empty() const { return head_ == values_.size(); }
  std::size_t size() const { return values_.size() - head_; }
  T& front() { return values_[head_]; }
  const T& front() const { return values_[head_]; }
  const T& operator[](std::size_t i) const { return values_[head_ + i]; }

  void push_back(T&& value) { values_.push_back(std::move(value)); }

  // The taken value stays in place, moved from, until the queue is cleared
  // or compacted.
  void pop_front() {
    if (++head_ == values_.size()) {
      clear();
    } else if (head_ >= 64 && head_ * 2 >= values_.size()) {
      values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void clear() {
    values_.clear();
    head_ = 0;
    if (values_.capacity() > kKeptRoom) std::vector<T>().swap(values_);
  }

  // Exchanges the contents, each side keeping the other's room.
  void swap(VectorQueue& other) noexcept {
    values_.swap(other.values_);
    std::swap(head_, other.head_);
  }

 private:
  std::vector<T> values_;
  std::size_t head_ = 0;
};

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  const std::size_t capacity;
  std::mutex mutex;
  VectorQueue<T> values;
  std::size_t senders = 0;
  bool receiver_gone = false;
  std::optional<Waiter> receiver_waiter;
  std::deque<Waiter> sender_waiters;
  // The receiver's wake callback, run outside the lock; shared so that a
  // sender takes it with a reference count, not a copy of the callable.
  std::shared_ptr<const std::function<void()>> on_ready;

  // The receiver took a batch and has not yet found the channel empty.
  bool receiver_draining = false;

  // Called with the lock held; returns the callback to run after unlocking.
  std::shared_ptr<const std::function<void()>> take_receiver_wake(bool notify) {
    if (receiver_waiter) {
      receiver_waiter->wake();
      receiver_waiter.reset();
    }
    return notify ? on_ready : nullptr;
  }

  // Whether a value pushed now is news to the receiver: one that is still
  // draining takes it before it finds the channel empty.
  bool push(T&& value) {
    const bool news = values.empty() && !receiver_draining;
    values.push_back(std::move(value));
    return news;
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { retain(); }
  Sender(const Sender& o) : state_(o.state_) { retain(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Sends without waiting; fails when the channel is full or closed.
  [[nodiscard]] Status try_send(T value) const {
    if (!state_) return make_error("channel closed", ErrorKind::ChannelClosed);
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return make_error("channel closed", ErrorKind::ChannelClosed);
      if (state_->values.size() >= state_->capacity) return make_error("channel full", ErrorKind::ChannelFull);
      wake = state_->take_receiver_wake(state_->push(std::move(value)));
    }
    if (wake) (*wake)();
    return {};
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  friend struct detail::ChannelAccess;

  void retain() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    std::shared_ptr<const std::function<void()>> wake;
    {
      std::lock_guard lock(state_->mutex);
      // The end of the stream is news even to a receiver with values left.
      if (--state_->senders == 0) wake = state_->take_receiver_wake(true);
    }
    if (wake) (*wake)();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)), taken_(std::move(o.taken_)), ended_(o.ended_) {}
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    taken_ = std::move(o.taken_);
    ended_ = o.ended_;
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Takes one value without waiting; nothing when the channel is empty or
  // the stream has ended (see `ended`).
  std::optional<T> try_receive() {
    T* value = next();
    if (value == nullptr) return std::nullopt;
    std::optional<T> out(std::move(*value));
    taken_.pop_front();
    return out;
  }

  // The value `try_receive` would take, left where it lies until `pop`, so
  // that a large value is used in place rather than moved out first. Null
  // when `try_receive` would give nothing. Nothing else is received between
  // the two.
  T* next() {
    if (!state_) return nullptr;
    if (taken_.empty() && !take()) return nullptr;
    return &taken_.front();
  }
  // Drops the value `next` gave.
  void pop() { taken_.pop_front(); }

  // The value after the one `next` gives, when it was already taken out of
  // the channel with an earlier batch; null otherwise. Takes no lock, so a
  // receiver can start fetching what that value points to.
  const T* peek_following() const { return taken_.size() < 2 ? nullptr : &taken_[1]; }

  // A callback run (on the sending thread, outside any lock) when a value
  // arrives in an empty channel or the last sender goes; for receivers
  // outside Asio, which then drain with try_receive until it returns nothing.
  void set_on_ready(std::function<void()> fn) {
    auto shared = fn ? std::make_shared<const std::function<void()>>(std::move(fn)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->on_ready = std::move(shared);
  }

  // True once the channel is empty and every sender is gone.
  bool ended() const { return ended_; }

  bool empty() const {
    if (!taken_.empty()) return false;
    std::lock_guard lock(state_->mutex);
    return state_->values.empty();
  }

  void close() {
    if (!state_) return;
    std::deque<detail::Waiter> senders;
    detail::VectorQueue<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      dropped.swap(state_->values);
      state_->on_ready = nullptr;
      senders.swap(state_->sender_waiters);
    }
    for (auto& w : senders) w.wake();
    taken_.clear();
    state_.reset();
  }

 private:
  friend struct detail::ChannelAccess;

  // Moves what the channel holds into `taken_`: all of it from an
  // unbounded channel, one value from a bounded one. False when it is empty.
  bool take() {
    std::optional<detail::Waiter> sender;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->values.empty()) {
        state_->receiver_draining = false;
        if (state_->senders == 0) ended_ = true;
        return false;
      }
      if (state_->capacity == kUnbounded) {
        // Nobody waits for room in an unbounded channel: take it all.
        taken_.swap(state_->values);
        state_->receiver_draining = true;
      } else {
        taken_.push_back(std::move(state_->values.front()));
        state_->values.pop_front();
        if (!state_->sender_waiters.empty()) {
          sender = std::move(state_->sender_waiters.front());
          state_->sender_waiters.pop_front();
        }
      }
    }
    if (sender) sender->wake();
    return true;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
  // Values taken out of the channel, not yet handed out: a batch of an
  // unbounded channel's, at most one of a bounded one's.
  detail::VectorQueue<T> taken_;
  bool ended_ = false;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace korvel::sync
