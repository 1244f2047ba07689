#pragma once

// The cell that holds a mapper's current snapshot. Readers load it without
// waiting; writers take turns, each building the next snapshot once from the
// current one, so concurrent changes never lose one another. (Rebuilding a
// large area takes long enough that a writer racing a busy one by
// compare-and-swap could lose every round.)

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cloud/mapper/atlas_cache.h"

namespace korvel::mapper {

class AtlasCell {
 public:
  explicit AtlasCell(AtlasPtr first) : cell_(std::move(first)) {}

  AtlasPtr load() const { return cell_.load(); }

  // `build` maps the current snapshot to the next one, or to itself for no
  // change; it runs once, and must not update the cell itself. Returns what
  // was published.
  template <class Build>
  AtlasPtr update(Build&& build) {
    std::lock_guard turn(writers_);
    AtlasPtr next = build(cell_.load());
    cell_.store(next);
    return next;
  }

 private:
  std::mutex writers_;
  std::atomic<AtlasPtr> cell_;
};

inline AtlasPtr share(AtlasCache atlas) { return std::make_shared<const AtlasCache>(std::move(atlas)); }
inline AreaPtr share(AreaCache area) { return std::make_shared<const AreaCache>(std::move(area)); }

// The snapshot with the area replaced by what `change` makes of it (an
// optional AreaCache); the snapshot itself when the area is not loaded or
// `change` gives nothing.
template <class Change>
AtlasPtr replace_area(const AtlasPtr& snapshot, const AreaId& id, Change&& change) {
  const AreaPtr area = snapshot->get_area(id);
  if (!area) return snapshot;
  std::optional<AreaCache> next = change(*area);
  if (!next) return snapshot;
  return share(snapshot->insert_area(id, share(std::move(*next))));
}

}  // namespace korvel::mapper
