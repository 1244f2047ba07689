/*
 * Holds a stage and a set of area ids under one mutex, and lets threads block on a condition
 * variable until what they ask about is no longer awaited. The stage only moves forward, from Idle
 * through Expected and Listed to Ended, and calls other than end() that come out of turn change
 * nothing.
 */
#include "cloud/mapper/load_progress.h"

#include <utility>

namespace korvel::mapper {

void LoadProgress::expect() {
  std::lock_guard lock(mutex_);
  if (stage_ == Stage::Idle) stage_ = Stage::Expected;
}

void LoadProgress::listed(const std::vector<map::AreaId>& areas) {
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Expected) return;
    stage_ = Stage::Listed;
    coming_.insert(areas.begin(), areas.end());
  }
  changed_.notify_all();
}

void LoadProgress::arrived(const std::vector<map::AreaId>& areas) {
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Listed) return;
    for (const map::AreaId& id : areas) coming_.erase(id);
  }
  changed_.notify_all();
}

void LoadProgress::end() {
  {
    std::lock_guard lock(mutex_);
    // Taken from whatever stage, Idle included; expect() then cannot start the waiting again.
    stage_ = Stage::Ended;
    coming_.clear();
  }
  changed_.notify_all();
}

bool LoadProgress::waits_locked(const map::AreaId* area) const {
  switch (stage_) {
    case Stage::Idle:
    case Stage::Ended:
      return false;
    case Stage::Expected:
      return true;
    case Stage::Listed:
      return area ? coming_.contains(*area) : !coming_.empty();
  }
  return false;
}

bool LoadProgress::waits_for(const map::AreaId* area) const {
  std::lock_guard lock(mutex_);
  return waits_locked(area);
}

bool LoadProgress::wait(const map::AreaId* area, Clock::time_point until) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so a stray wake-up does not
  // end the wait.
  return changed_.wait_until(lock, until, [&] { return !waits_locked(area); });
}

}  // namespace korvel::mapper
