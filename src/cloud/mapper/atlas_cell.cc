/*
 * Brings deferred upserts and slow builds into the published snapshot. An upsert is queued and
 * counted under the queue's lock, and a reader that sees a nonzero count takes the writers' turn,
 * where the queue is applied as one batch. A build made aside is merged by comparing its base with
 * the current snapshot.
 */
#include "cloud/mapper/atlas_cell.h"

namespace korvel::mapper {

thread_local const AtlasCell* AtlasCell::updating_ = nullptr;

AtlasPtr AtlasCell::carry_over(const AtlasPtr& built, const AtlasPtr& base, const AtlasPtr& now) {
  std::vector<std::pair<AreaId, AreaPtr>> changed;
  for (const auto& [id, slot] : now->areas()) {
    // Compares pointers, not contents; where the build and another writer both changed an area,
    // the one in `now` wins.
    if (base->get_area(id) != slot.cache) changed.emplace_back(id, slot.cache);
  }
  for (const auto& [id, slot] : base->areas()) {
    if (!now->areas().contains(id)) changed.emplace_back(id, nullptr);
  }
  const Exclusions& was = base->exclusions();
  const Exclusions& is = now->exclusions();
  const bool same_exclusions = was.disabled_areas == is.disabled_areas &&
                               was.excluded_atlases == is.excluded_atlases && was.excluded_areas == is.excluded_areas;
  if (changed.empty() && same_exclusions) return built;
  return share(built->with_area_changes(changed, same_exclusions ? built->exclusions() : is));
}

void AtlasCell::defer(WaitingUpsert upsert) {
  std::lock_guard held(waiting_mutex_);
  waiting_list_.push_back(std::move(upsert));
  // Counted before the lock is released, so no writer can subtract an uncounted upsert and wrap
  // the unsigned total.
  unpublished_.fetch_add(1, std::memory_order_release);
}

void AtlasCell::settle() const {
  if (unpublished_.load(std::memory_order_acquire) == 0) return;
  // Taking the turn also waits out a writer that holds upserts it has taken
  // and not yet published.
  std::lock_guard turn(writers_);
  const Updating mark(this);
  publish_waiting();
}

void AtlasCell::publish_waiting() const {
  std::vector<WaitingUpsert> taken;
  {
    std::lock_guard held(waiting_mutex_);
    taken.swap(waiting_list_);
  }
  if (taken.empty()) return;
  cell_.store(with_room_upserts(cell_.load(), taken));
  // Lowered only after the store, so a reader that finds zero loads a snapshot holding these
  // upserts.
  unpublished_.fetch_sub(taken.size(), std::memory_order_release);
}

}  // namespace korvel::mapper
