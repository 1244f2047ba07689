// Creations: the storage answers with the stored record (and so its id),
// which then enters the snapshot. Exits, labels and shapes go through the
// operation queue, so they reach the storage after every edit queued before
// them; an area names nothing an edit could still be making.

#include <algorithm>
#include <unordered_map>

#include "base/sync/channel_await.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper {

namespace {

template <class T, class Operation>
boost::asio::awaitable<CloudResult<T>> through_queue(std::shared_ptr<Inner> inner, Operation operation) {
  auto [done, answer] = sync::make_channel<CloudResult<T>>(1);
  operation.done = std::move(done);
  inner->operations.send(std::move(operation));
  std::optional<CloudResult<T>> stored = co_await sync::receive(answer);
  if (!stored) co_return CloudError::Internal{std::string(kQueueClosed)};
  co_return std::move(*stored);
}

boost::asio::awaitable<CloudResult<AreaId>> make_area(std::shared_ptr<Inner> inner, CreateAreaRequest request) {
  CloudResult<map::Area> stored = co_await inner->backend->create_area(std::move(request));
  if (!stored) co_return stored.error();
  const AreaId id = stored->id;
  inner->atlas.update([&](const AtlasPtr& current) {
    map::AreaWithDetails doc;
    doc.area = *stored;
    return share(current->add_area(id, share(AreaCache::new_with_area(std::move(doc)))));
  });
  co_return id;
}

// The operation task has put the exit into the snapshot by the time it
// answers (publish_stored_exits).
boost::asio::awaitable<CloudResult<Uuid>> make_exit(std::shared_ptr<Inner> inner, RoomKey room, map::ExitArgs args) {
  // Named, not a temporary of the co_await: GCC 12 destroys such
  // temporaries twice.
  op::CreateExit operation{room, std::move(args), {}};
  CloudResult<map::Exit> stored = co_await through_queue<map::Exit>(inner, std::move(operation));
  if (!stored) co_return stored.error();
  co_return stored->id;
}

// One area's exits applied room by room, in order; nothing when none of
// their rooms is there.
std::optional<AreaCache> with_exits(const AreaCache& area, const std::vector<StoredExit>& exits) {
  std::vector<RoomChange> changes;
  std::unordered_map<RoomNumber, std::size_t> at;
  for (const StoredExit& e : exits) {
    if (e.room.area_id != area.id()) continue;
    const auto seen = at.find(e.room.room_number);
    const RoomPtr room = seen != at.end() ? changes[seen->second].room : area.get_room(e.room.room_number);
    if (!room) continue;
    auto next = std::make_shared<const RoomCache>(room->upsert_exit(ExitCache::from(e.exit)));
    if (seen != at.end()) {
      changes[seen->second].room = std::move(next);
    } else {
      at.emplace(e.room.room_number, changes.size());
      changes.push_back(RoomChange{e.room.room_number, std::move(next)});
    }
  }
  if (changes.empty()) return std::nullopt;
  return area.with_room_changes(changes, area.max_room_number());
}

boost::asio::awaitable<CloudResult<Uuid>> make_label(std::shared_ptr<Inner> inner, AreaId area, map::LabelArgs args) {
  // Named, not a temporary of the co_await: GCC 12 destroys such
  // temporaries twice.
  op::CreateLabel operation{area, std::move(args), {}};
  CloudResult<map::Label> stored = co_await through_queue<map::Label>(inner, std::move(operation));
  if (!stored) co_return stored.error();
  inner->atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area,
                        [&](const AreaCache& a) { return std::optional(a.upsert_label(stored->id, *stored)); });
  });
  co_return stored->id;
}

boost::asio::awaitable<CloudResult<Uuid>> make_shape(std::shared_ptr<Inner> inner, AreaId area, map::ShapeArgs args) {
  // Named, not a temporary of the co_await: GCC 12 destroys such
  // temporaries twice.
  op::CreateShape operation{area, std::move(args), {}};
  CloudResult<map::Shape> stored = co_await through_queue<map::Shape>(inner, std::move(operation));
  if (!stored) co_return stored.error();
  inner->atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area,
                        [&](const AreaCache& a) { return std::optional(a.upsert_shape(stored->id, *stored)); });
  });
  co_return stored->id;
}

}  // namespace

void publish_stored_exits(Inner& inner, const std::vector<StoredExit>& exits) {
  std::vector<AreaId> areas;
  for (const StoredExit& e : exits) {
    if (std::ranges::find(areas, e.room.area_id) == areas.end()) areas.push_back(e.room.area_id);
  }
  inner.atlas.update([&](const AtlasPtr& current) {
    AtlasPtr next = current;
    for (const AreaId& id : areas) {
      next = replace_area(next, id, [&](const AreaCache& area) { return with_exits(area, exits); });
    }
    return next;
  });
}

backends::Pending<AreaId> Mapper::create_area(std::string name) const {
  return make_area(inner_, CreateAreaRequest{std::move(name), std::nullopt, false});
}

backends::Pending<AreaId> Mapper::create_area_ephemeral(std::string name) const {
  return make_area(inner_, CreateAreaRequest{std::move(name), std::nullopt, true});
}

backends::Pending<AreaId> Mapper::create_area_in(std::string name, std::optional<map::AtlasId> atlas) const {
  return make_area(inner_, CreateAreaRequest{std::move(name), atlas, false});
}

backends::Pending<AreaId> Mapper::create_area_from_request(CreateAreaRequest request) const {
  return make_area(inner_, std::move(request));
}

backends::Pending<Uuid> Mapper::create_exit(RoomKey room, map::ExitArgs args) const {
  return make_exit(inner_, room, std::move(args));
}

void Mapper::queue_exit(RoomKey room, map::ExitArgs args, std::shared_ptr<ExitCreators> creators,
                        std::uint64_t ticket) const {
  inner_->operations.send(op::CreateExit{room, std::move(args), ExitCompletion(std::move(creators), ticket)});
}

backends::Pending<Uuid> Mapper::create_label(AreaId area, map::LabelArgs args) const {
  return make_label(inner_, area, std::move(args));
}

backends::Pending<Uuid> Mapper::create_shape(AreaId area, map::ShapeArgs args) const {
  return make_shape(inner_, area, std::move(args));
}

}  // namespace korvel::mapper
