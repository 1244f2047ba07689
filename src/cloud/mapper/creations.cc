// Creations: the storage answers with the stored record (and so its id),
// which then enters the snapshot. Exits, labels and shapes go through the
// operation queue, so they reach the storage after every edit queued before
// them; an area names nothing an edit could still be making.

#include "cloud/mapper/mapper.h"

namespace korvel::mapper {

namespace {

inline constexpr std::string_view kQueueClosed = "the map's operation queue has closed";

template <class T, class Operation>
boost::asio::awaitable<CloudResult<T>> through_queue(std::shared_ptr<Inner> inner, Operation operation) {
  auto [done, answer] = sync::make_channel<CloudResult<T>>(1);
  operation.done = std::move(done);
  inner->operations.send(std::move(operation));
  std::optional<CloudResult<T>> stored = co_await answer.receive();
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

boost::asio::awaitable<CloudResult<Uuid>> make_exit(std::shared_ptr<Inner> inner, RoomKey room, map::ExitArgs args) {
  // Named, not a temporary of the co_await: GCC 12 destroys such
  // temporaries twice.
  op::CreateExit operation{room, std::move(args), {}};
  CloudResult<map::Exit> stored = co_await through_queue<map::Exit>(inner, std::move(operation));
  if (!stored) co_return stored.error();
  inner->atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& area) -> std::optional<AreaCache> {
      auto next = area.upsert_exit(room.room_number, ExitCache::from(*stored));
      if (!next) return std::nullopt;
      return std::move(*next);
    });
  });
  co_return stored->id;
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

backends::Pending<Uuid> Mapper::create_label(AreaId area, map::LabelArgs args) const {
  return make_label(inner_, area, std::move(args));
}

backends::Pending<Uuid> Mapper::create_shape(AreaId area, map::ShapeArgs args) const {
  return make_shape(inner_, area, std::move(args));
}

}  // namespace korvel::mapper
