#include "map_widget/draw_pool.h"

#include <algorithm>

namespace korvel::map_widget {

DrawPool::DrawPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, worker = i + 1] { serve(worker); });
}

DrawPool::~DrawPool() {
  {
    const std::scoped_lock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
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

void DrawPool::run(std::size_t jobs, const Job& job) {
  if (jobs == 0) return;
  const std::scoped_lock one_at_a_time(batch_);
  if (jobs == 1 || threads_.empty()) {
    for (std::size_t i = 0; i < jobs; ++i) job(i, 0);
    return;
  }
  {
    const std::scoped_lock lock(mutex_);
    job_ = &job;
    jobs_ = jobs;
    next_.store(0);
    ++generation_;
  }
  wake_.notify_all();
  drain(job, jobs, 0);
  // A thread that wakes after this finds no batch and sleeps again.
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return busy_ == 0; });
  job_ = nullptr;
}

void DrawPool::serve(std::size_t worker) {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    if (job_ == nullptr) continue;
    const Job* job = job_;
    const std::size_t jobs = jobs_;
    ++busy_;
    lock.unlock();
    drain(*job, jobs, worker);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace korvel::map_widget
