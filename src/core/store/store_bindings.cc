/*
 * Lookups by id share the map's lock while insert and clear hold it alone, so the map never
 * changes under a reader.
 */
#include "core/store/store_bindings.h"

#include <mutex>

#include "base/json/json_strict.h"

namespace korvel::store {

void StoreBindings::insert(std::uint32_t id, std::shared_ptr<StoreBindingCell> cell) {
  std::unique_lock lock(mutex_);
  // An id already present has its cell replaced.
  cells_[id] = std::move(cell);
}

std::shared_ptr<StoreBindingCell> StoreBindings::find(std::uint32_t id) const {
  std::shared_lock lock(mutex_);
  const auto it = cells_.find(id);
  // The copy shares ownership, so the cell outlives a later clear().
  return it == cells_.end() ? nullptr : it->second;
}

void StoreBindings::clear() {
  std::unique_lock lock(mutex_);
  cells_.clear();
}

std::size_t StoreBindings::size() const {
  std::shared_lock lock(mutex_);
  return cells_.size();
}

}  // namespace korvel::store
