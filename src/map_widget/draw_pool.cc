#include "map_widget/draw_pool.h"

#include <algorithm>

namespace korvel::map_widget {

DrawPool::DrawPool(std::size_t threads) {
  wakes_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) wakes_.push_back(std::make_unique<std::counting_semaphore<>>(0));
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, worker = i + 1] { serve(worker); });
}

DrawPool::~DrawPool() {
  {
    const std::scoped_lock lock(mutex_);
    stop_ = true;
  }
  for (auto& w : wakes_) w->release();
  threads_.clear();
}

DrawPool& DrawPool::shared() {
  // Never destroyed: its threads hold Qt's font caches, which must not be
  // torn down after the application is.
  static DrawPool* const pool = [] {
    const unsigned hardware = std::thread::hardware_concurrency();
    return new DrawPool(std::min<std::size_t>(hardware > 1 ? hardware - 1 : 0, 15));
  }();
  return *pool;
}

void DrawPool::drain(const Job& job, std::size_t jobs, std::size_t worker) {
  for (std::size_t i = next_.fetch_add(1); i < jobs; i = next_.fetch_add(1)) job(i, worker);
}

void DrawPool::wake(std::size_t index, std::size_t woken) {
  if (index < woken) wakes_[index]->release();
}

void DrawPool::run(std::size_t jobs, const Job& job) {
  if (jobs == 0) return;
  const std::scoped_lock one_at_a_time(batch_);
  if (jobs == 1 || threads_.empty()) {
    for (std::size_t i = 0; i < jobs; ++i) job(i, 0);
    return;
  }
  // No more threads than there are jobs beside the caller's first.
  const std::size_t woken = std::min(jobs - 1, threads_.size());
  {
    const std::scoped_lock lock(mutex_);
    job_ = &job;
    jobs_ = jobs;
    woken_ = woken;
    next_.store(0);
    ++generation_;
  }
  wake(0, woken);
  wake(1, woken);
  drain(job, jobs, 0);
  // A thread that wakes after this finds no batch and sleeps again.
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

// A wake left over from a batch that ended before the thread got to it (or
// that it already joined) finds no batch of its own and sleeps again.
void DrawPool::serve(std::size_t worker) {
  const std::size_t index = worker - 1;
  std::uint64_t seen = 0;
  for (;;) {
    wakes_[index]->acquire();
    std::unique_lock lock(mutex_);
    if (stop_) return;
    if (job_ == nullptr || generation_ == seen) continue;
    seen = generation_;
    const Job* job = job_;
    const std::size_t jobs = jobs_;
    const std::size_t woken = woken_;
    ++busy_;
    lock.unlock();
    wake(2 * index + 2, woken);
    wake(2 * index + 3, woken);
    drain(*job, jobs, worker);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace korvel::map_widget
