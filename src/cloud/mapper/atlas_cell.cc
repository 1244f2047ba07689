#include "cloud/mapper/atlas_cell.h"

namespace korvel::mapper {

thread_local const AtlasCell* AtlasCell::updating_ = nullptr;

bool AtlasCell::defer(WaitingUpsert upsert) {
  std::lock_guard held(waiting_mutex_);
  const bool first = waiting_list_.empty();
  waiting_list_.push_back(std::move(upsert));
  waiting_.store(true, std::memory_order_release);
  return first;
}

void AtlasCell::settle() const {
  if (!waiting_.load(std::memory_order_acquire)) return;
  std::lock_guard turn(writers_);
  const Updating mark(this);
  cell_.store(with_waiting());
}

void AtlasCell::settle_for_reader() const {
  std::lock_guard turn(writers_);
  const Updating mark(this);
  cell_.store(with_waiting());
}

AtlasPtr AtlasCell::with_waiting() const {
  std::vector<WaitingUpsert> taken;
  {
    std::lock_guard held(waiting_mutex_);
    taken.swap(waiting_list_);
    waiting_.store(false, std::memory_order_release);
  }
  AtlasPtr current = cell_.load();
  if (taken.empty()) return current;
  return with_room_upserts(current, taken);
}

}  // namespace korvel::mapper
