#pragma once

// Threads that draw a frame's missing tiles side by side. A view's first
// frame, or the first after a zoom, draws every tile on screen; one thread
// takes longer over them than a frame may. Each tile is painted onto its
// own picture with its own painter, which Qt allows from any thread.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace korvel::map_widget {

class DrawPool {
 public:
  // Job `job` run by worker `worker`: the caller is worker 0, the pool's
  // threads 1 and up, each always under the same number.
  using Job = std::function<void(std::size_t job, std::size_t worker)>;

  explicit DrawPool(std::size_t threads);
  ~DrawPool();
  DrawPool(const DrawPool&) = delete;
  DrawPool& operator=(const DrawPool&) = delete;

  // One for the whole process, with one thread fewer than the machine has
  // (the caller works too), and no more than 15: on 16 cores a first frame
  // of 2,000 rooms took 7 to 9 ms on 8 threads and 5 to 6.5 on 15.
  static DrawPool& shared();

  // The caller and the threads.
  std::size_t workers() const { return threads_.size() + 1; }
  // Runs jobs 0 to `jobs` - 1 on the threads and the caller, and returns
  // once every one has returned. One batch runs at a time.
  void run(std::size_t jobs, const Job& job);

 private:
  void serve(std::size_t worker);
  void drain(const Job& job, std::size_t jobs, std::size_t worker);
  // Wakes thread `index` (worker `index` + 1) when it is among the first
  // `woken`.
  void wake(std::size_t index, std::size_t woken);

  std::mutex batch_;
  std::mutex mutex_;
  std::condition_variable idle_;
  // The batch the threads are to join, while it runs; guarded by mutex_.
  const Job* job_ = nullptr;
  std::size_t jobs_ = 0;
  // How many of the threads the batch wakes.
  std::size_t woken_ = 0;
  std::uint64_t generation_ = 0;
  // Threads inside the current batch.
  std::size_t busy_ = 0;
  bool stop_ = false;
  std::atomic<std::size_t> next_{0};
  // What each thread sleeps on between batches. A batch's threads wake as
  // a tree: the caller wakes threads 0 and 1, thread i wakes 2i + 2 and
  // 2i + 3. Waking fifteen threads one after another from the caller took
  // it 150 us of a 5 ms frame, while the last of them waited to start.
  std::vector<std::unique_ptr<std::counting_semaphore<>>> wakes_;
  std::vector<std::jthread> threads_;
};

}  // namespace korvel::map_widget
