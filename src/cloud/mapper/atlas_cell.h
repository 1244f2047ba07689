#pragma once

// The cell that holds a mapper's current snapshot. Readers load it without
// waiting; every writer publishes by compare-and-swap and, when another
// writer came first, builds again from the newer snapshot, so concurrent
// changes never lose one another.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "cloud/mapper/atlas_cache.h"

namespace korvel::mapper {

class AtlasCell {
 public:
  explicit AtlasCell(AtlasPtr first) : cell_(std::move(first)) {}

  AtlasPtr load() const { return cell_.load(); }

  // `build` maps the current snapshot to the next one, or to itself for no
  // change (which still fails over to a newer snapshot). Returns what was
  // published.
  template <class Build>
  AtlasPtr update(Build&& build) {
    AtlasPtr current = cell_.load();
    for (;;) {
      AtlasPtr next = build(current);
      if (cell_.compare_exchange_weak(current, next)) return next;
    }
  }

 private:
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
