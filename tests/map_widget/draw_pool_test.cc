// The threads that draw a frame's missing tiles: every job once, on a
// worker that is always the same thread, and truly side by side.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "map_widget/draw_pool.h"

namespace korvel::map_widget {
namespace {

// Batches back to back, so that a batch that leaves the pool in a wrong
// state shows in the next.
TEST(DrawPool, RunsEveryJobOnceOnAWorkerThatIsAlwaysTheSameThread) {
  struct Case {
    const char* what;
    std::size_t threads;
    std::size_t jobs;
  } cases[] = {
      {"no threads: the caller does all", 0, 50},
      {"no jobs", 3, 0},
      {"one job", 3, 1},
      {"fewer jobs than workers", 3, 2},
      {"many jobs", 3, 500},
      {"many small jobs on many threads", 8, 5000},
  };
  for (const Case& c : cases) {
    DrawPool pool(c.threads);
    EXPECT_EQ(pool.workers(), c.threads + 1) << c.what;
    std::mutex mutex;
    std::map<std::size_t, std::thread::id> thread_of;
    for (int batch = 0; batch < 3; ++batch) {
      std::vector<std::atomic<int>> runs(c.jobs);
      std::atomic<bool> bad_worker = false;
      pool.run(c.jobs, [&](std::size_t job, std::size_t worker) {
        runs[job].fetch_add(1);
        if (worker >= pool.workers()) {
          bad_worker = true;
          return;
        }
        const std::scoped_lock lock(mutex);
        if (!thread_of.contains(worker)) thread_of.emplace(worker, std::this_thread::get_id());
        if (thread_of.at(worker) != std::this_thread::get_id()) bad_worker = true;
      });
      for (std::size_t j = 0; j < c.jobs; ++j) EXPECT_EQ(runs[j].load(), 1) << c.what << ": job " << j;
      EXPECT_FALSE(bad_worker) << c.what << ": a worker number out of range or on two threads";
    }
    if (thread_of.contains(0)) {
      EXPECT_EQ(thread_of.at(0), std::this_thread::get_id()) << c.what;
    }
  }
}

// Each job waits until all the batch's jobs are held at once: run only
// returns if they are drawn side by side, on separate threads, which needs
// every thread the batch wakes to be woken, down to the deepest.
TEST(DrawPool, RunsTheJobsSideBySide) {
  struct Case {
    std::size_t threads;
    std::size_t jobs;
  } cases[] = {{1, 2}, {3, 4}, {8, 9}, {15, 16}, {15, 6}};
  for (const Case& c : cases) {
    DrawPool pool(c.threads);
    for (int batch = 0; batch < 3; ++batch) {
      std::mutex mutex;
      std::condition_variable all_in;
      std::size_t inside = 0;
      std::atomic<std::size_t> met = 0;
      pool.run(c.jobs, [&](std::size_t, std::size_t) {
        std::unique_lock lock(mutex);
        ++inside;
        all_in.notify_all();
        if (all_in.wait_for(lock, std::chrono::seconds(10), [&] { return inside == c.jobs; })) ++met;
      });
      EXPECT_EQ(met.load(), c.jobs) << c.threads << " threads, " << c.jobs << " jobs, batch " << batch;
    }
  }
}

}  // namespace
}  // namespace korvel::map_widget
