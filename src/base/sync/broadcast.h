#pragma once

// A bounded fan-out queue: every subscriber sees every value sent after it
// subscribed. A value sent while nobody subscribes is lost. A subscriber that
// falls more than `capacity` values behind loses the oldest ones and is told
// how many it missed.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korvel::sync {

template <class T>
class BroadcastReceiver;

namespace detail {

// Live subscribers of one sender; each queue counts itself out when it goes.
using SubscriberCount = std::shared_ptr<std::atomic<std::size_t>>;

template <class T>
struct BroadcastQueue {
  explicit BroadcastQueue(SubscriberCount count) : live(std::move(count)) { live->fetch_add(1); }
  BroadcastQueue(const BroadcastQueue&) = delete;
  BroadcastQueue& operator=(const BroadcastQueue&) = delete;
  ~BroadcastQueue() { live->fetch_sub(1); }

  std::mutex mutex;
  std::deque<T> values;
  std::size_t missed = 0;
  std::function<void()> notify;  // called outside the lock after a send
  const SubscriberCount live;
};

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap) {}
  const std::size_t capacity;
  std::mutex mutex;
  std::vector<std::weak_ptr<BroadcastQueue<T>>> subscribers;
  // Read on every runtime turn, so kept apart from the lock.
  const SubscriberCount live = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace detail

template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity)
      : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {}

  // Delivers to every live subscriber; returns how many received it (0: the
  // value was lost because nobody listens).
  std::size_t send(const T& value) const {
    std::vector<std::shared_ptr<detail::BroadcastQueue<T>>> live;
    {
      std::lock_guard lock(state_->mutex);
      auto& subs = state_->subscribers;
      for (auto it = subs.begin(); it != subs.end();) {
        if (auto q = it->lock()) {
          live.push_back(std::move(q));
          ++it;
        } else {
          it = subs.erase(it);
        }
      }
    }
    for (auto& q : live) {
      std::function<void()> notify;
      {
        std::lock_guard lock(q->mutex);
        q->values.push_back(value);
        if (q->values.size() > state_->capacity) {
          q->values.pop_front();
          ++q->missed;
        }
        notify = q->notify;
      }
      if (notify) notify();
    }
    return live.size();
  }

  // How many subscribers are alive now.
  std::size_t receiver_count() const { return state_->live->load(std::memory_order_acquire); }

  bool has_subscribers() const { return receiver_count() > 0; }

  BroadcastReceiver<T> subscribe(std::function<void()> notify = {}) const;

 private:
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
 public:
  struct Item {
    std::size_t missed = 0;  // values lost before this one
    T value;
  };

  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastQueue<T>> q) : queue_(std::move(q)) {}

  std::optional<Item> try_receive() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->values.empty()) return std::nullopt;
    Item item{std::exchange(queue_->missed, 0), std::move(queue_->values.front())};
    queue_->values.pop_front();
    return item;
  }

 private:
  std::shared_ptr<detail::BroadcastQueue<T>> queue_;
};

template <class T>
BroadcastReceiver<T> BroadcastSender<T>::subscribe(std::function<void()> notify) const {
  auto q = std::make_shared<detail::BroadcastQueue<T>>(state_->live);
  q->notify = std::move(notify);
  std::lock_guard lock(state_->mutex);
  state_->subscribers.push_back(q);
  return BroadcastReceiver<T>(std::move(q));
}

}  // namespace korvel::sync
