#pragma once

// The mapper's form of the areas a load fetched, built on a few threads
// while the load goes on fetching: most of a large map's load is this work,
// and each area's build is its own.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/mapper/atlas_cache.h"

namespace korvel::mapper {

class AreaBuilds {
 public:
  AreaBuilds() = default;
  // Waits for the builds in flight; what is still queued is dropped.
  ~AreaBuilds();
  AreaBuilds(const AreaBuilds&) = delete;
  AreaBuilds& operator=(const AreaBuilds&) = delete;

  void add(map::AreaWithDetails doc);
  // The areas built since the last call, leaving the rest building.
  [[nodiscard]] AreaMap take_built();
  // Every area added, once built; the caller's thread builds too. A build
  // that threw throws here.
  [[nodiscard]] AreaMap finish();

 private:
  void work();
  // Builds what is queued until nothing is; the lock is held on entry and
  // on return.
  void drain(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<map::AreaWithDetails> queued_;
  AreaMap built_;
  std::exception_ptr failure_;
  bool closed_ = false;
  std::size_t built_rooms_ = 0;
  std::size_t trimmed_at_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace korvel::mapper
