#include "script/js_runtime/watchdog.h"

#include <v8.h>

namespace korvel::script::js_runtime {
namespace {

constexpr std::uint64_t kArmed = 1;
constexpr std::uint64_t kFiring = 2;
constexpr std::uint64_t kStep = 4;

std::int64_t to_ns(Watchdog::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

Watchdog::Watchdog(v8::Isolate* isolate, std::chrono::milliseconds unresponsive_after)
    : isolate_(isolate), unresponsive_after_(unresponsive_after), thread_([this] { run(); }) {}

void Watchdog::set_unresponsive_handler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  on_unresponsive_ = std::move(handler);
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::arm(std::chrono::milliseconds limit) {
  const std::int64_t deadline = to_ns(Clock::now() + limit);
  deadline_ns_.store(deadline, std::memory_order_relaxed);
  const std::uint64_t next = (state_.load(std::memory_order_relaxed) & ~(kArmed | kFiring)) + kStep;
  state_.store(next | kArmed, std::memory_order_seq_cst);
  if (idle_.load(std::memory_order_seq_cst) || deadline < sleeping_until_ns_.load(std::memory_order_relaxed)) {
    std::lock_guard lock(mutex_);
    wake_.notify_one();
  }
}

bool Watchdog::disarm() {
  const std::uint64_t old = state_.load(std::memory_order_relaxed);
  std::uint64_t seen = state_.exchange(old & ~(kArmed | kFiring), std::memory_order_acq_rel);
  if ((seen & kFiring) == 0) return false;
  // The watchdog claimed this stretch; wait until its TerminateExecution has
  // happened, then take it back so it cannot end the next call.
  while (!fired_.load(std::memory_order_acquire)) std::this_thread::yield();
  fired_.store(false, std::memory_order_relaxed);
  isolate_->CancelTerminateExecution();
  return true;
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  // The stretch terminated last, until it ends or is found unresponsive.
  std::uint64_t terminated_stretch = 0;
  Clock::time_point unresponsive_at;
  while (!stopping_) {
    const std::uint64_t state = state_.load(std::memory_order_acquire);
    if ((state & kFiring) != 0 && state == terminated_stretch) {
      // Terminated and not yet back: sleep through the grace, not spin.
      if (Clock::now() < unresponsive_at) {
        // A call armed meanwhile with an earlier deadline wakes the thread.
        sleeping_until_ns_.store(to_ns(unresponsive_at), std::memory_order_relaxed);
        wake_.wait_until(lock, unresponsive_at);
        continue;
      }
      terminated_stretch = 0;
      if (on_unresponsive_) {
        auto handler = on_unresponsive_;
        lock.unlock();
        handler();
        lock.lock();
      }
    }
    if ((state & kArmed) == 0 || (state & kFiring) != 0) {
      idle_.store(true, std::memory_order_seq_cst);
      // Re-check after announcing idleness: an arm() in between saw idle_
      // false and did not notify. It notifies under the mutex, which this
      // thread holds until wait() releases it, so no wake-up is lost.
      if (state_.load(std::memory_order_seq_cst) == state) wake_.wait(lock);
      idle_.store(false, std::memory_order_seq_cst);
      continue;
    }
    const auto deadline = Clock::time_point(std::chrono::nanoseconds(deadline_ns_.load(std::memory_order_relaxed)));
    if (Clock::now() < deadline) {
      sleeping_until_ns_.store(to_ns(deadline), std::memory_order_relaxed);
      wake_.wait_until(lock, deadline);
      continue;
    }
    std::uint64_t expected = state;
    if (state_.compare_exchange_strong(expected, state | kFiring, std::memory_order_acq_rel)) {
      isolate_->TerminateExecution();
      fired_.store(true, std::memory_order_release);
      terminated_stretch = state | kFiring;
      unresponsive_at = Clock::now() + unresponsive_after_;
    }
  }
}

}  // namespace korvel::script::js_runtime
