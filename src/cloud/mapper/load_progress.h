#pragma once

// Which areas a mapper's first load has yet to put into the snapshot. A
// script that asks for an area before the load ends must not be told it is
// missing when it is only still on its way: its calls wait here until the
// areas they could concern are in, and go on at once for every other area.
//
// Before the listing comes in, any area may be one the load brings; once it
// is in, only the listed areas not yet published are. An area the load
// gave up on (its fetch failed, the load ended early) is no longer waited
// for: the snapshot then answers as it stands.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "cloud/map/map_ids.h"

namespace korvel::mapper {

class LoadProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // A load is on its way (called before the load itself begins, so that
  // what runs in between already waits for it); again while one runs, or
  // after the first ended, it changes nothing.
  void expect();
  // The load's listing: these areas are still to come.
  void listed(const std::vector<map::AreaId>& areas);
  // These areas are in the snapshot, or will not come.
  void arrived(const std::vector<map::AreaId>& areas);
  // The load ended, whichever way: nothing is waited for any more.
  void end();

  // Whether a call about `area` (every area when null) must still wait.
  [[nodiscard]] bool waits_for(const map::AreaId* area) const;
  // Blocks until it need not, or until `until`; false when time ran out.
  bool wait(const map::AreaId* area, Clock::time_point until) const;

 private:
  [[nodiscard]] bool waits_locked(const map::AreaId* area) const;

  enum class Stage : unsigned char { Idle, Expected, Listed, Ended };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Stage stage_ = Stage::Idle;
  std::unordered_set<map::AreaId> coming_;
};

}  // namespace korvel::mapper
