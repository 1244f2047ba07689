#pragma once

// The cell that holds a mapper's current snapshot. Readers load it without
// waiting; writers take turns, each building the next snapshot once from the
// current one, so concurrent changes never lose one another. (Rebuilding a
// large area takes long enough that a writer racing a busy one by
// compare-and-swap could lose every round.)
//
// Room upserts may wait in the cell instead of each building a snapshot on
// the caller's thread: the next writer or reader puts everything waiting in
// first, in the order given, or `settle` does; so no one sees the snapshot
// without them. Only while upserts wait does a reader take a writer's turn.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "cloud/mapper/atlas_cache.h"

namespace korvel::mapper {

struct WaitingUpsert {
  RoomKey room;
  map::RoomUpdates updates;
};

// The snapshot with the upserts applied in order; defined with the room
// edits.
AtlasPtr with_room_upserts(const AtlasPtr& snapshot, const std::vector<WaitingUpsert>& upserts);

class AtlasCell {
 public:
  explicit AtlasCell(AtlasPtr first) : cell_(std::move(first)) {}

  AtlasPtr load() const {
    if (unpublished_.load(std::memory_order_acquire) != 0 && updating_ != this) settle();
    return cell_.load();
  }

  // `build` maps the current snapshot to the next one, or to itself for no
  // change; it runs once, and must not update the cell itself. Returns what
  // was published.
  template <class Build>
  AtlasPtr update(Build&& build) {
    std::lock_guard turn(writers_);
    const Updating mark(this);
    publish_waiting();
    AtlasPtr next = build(cell_.load());
    cell_.store(next);
    return next;
  }

  // The same for a change that takes long to build (the areas of a load):
  // `build` runs on the current snapshot outside the writers' turn, so
  // edits and readers never wait on it; within the turn, whatever other
  // writers published meanwhile is carried over into its result, each area
  // and the exclusions as they published them. `build` may run on any
  // thread.
  template <class Build>
  AtlasPtr update_aside(Build&& build) {
    const AtlasPtr base = load();
    AtlasPtr next = build(base);
    std::lock_guard turn(writers_);
    const Updating mark(this);
    publish_waiting();
    const AtlasPtr now = cell_.load();
    if (next == base) return now;
    if (now != base) next = carry_over(next, base, now);
    cell_.store(next);
    return next;
  }

  // Leaves a room upsert for the next writer or reader, or for `settle`.
  void defer(WaitingUpsert upsert);
  // Publishes what waits, if anything does.
  void settle() const;

 private:
  // Marks the thread's turn as writer, so loads inside a build do not wait
  // on their own turn.
  struct Updating {
    explicit Updating(const AtlasCell* cell) : before(updating_) { updating_ = cell; }
    ~Updating() { updating_ = before; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;
    const AtlasCell* before;
  };

  // With the writers' turn held: publishes the current snapshot with what
  // waits applied.
  void publish_waiting() const;

  // `built` from `base` with what `now` changed since `base`.
  static AtlasPtr carry_over(const AtlasPtr& built, const AtlasPtr& base, const AtlasPtr& now);

  static thread_local const AtlasCell* updating_;
  mutable std::mutex writers_;
  mutable std::mutex waiting_mutex_;
  mutable std::vector<WaitingUpsert> waiting_list_;
  // Upserts given and not yet published: waiting, or taken by a writer that
  // has yet to publish them.
  mutable std::atomic<std::size_t> unpublished_{0};
  mutable std::atomic<AtlasPtr> cell_;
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
