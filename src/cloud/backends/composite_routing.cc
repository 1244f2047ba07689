// The routing back-end's id sets, seeding, area creation and deletion, and
// the operations it only forwards to the area's tier.

#include <mutex>
#include <utility>

#include "base/log.h"
#include "cloud/backends/composite_backend.h"

namespace korvel::backends {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::composite");
  return l;
}

}  // namespace

CompositeBackend::CompositeBackend(std::shared_ptr<MapperBackend> ephemeral, std::shared_ptr<MapperBackend> local,
                                   std::shared_ptr<MapperBackend> cloud)
    : ephemeral_(std::move(ephemeral)), local_(std::move(local)), cloud_(std::move(cloud)) {}

// The lock covers just this lookup, so the answer can be out of date as soon as it is returned.
bool CompositeBackend::is_ephemeral_area(const AreaId& id) const {
  std::shared_lock lock(ephemeral_mutex_);
  return ephemeral_areas_.contains(id);
}

bool CompositeBackend::is_local_area(const AreaId& id) const {
  std::shared_lock lock(local_areas_mutex_);
  return local_areas_.contains(id);
}

bool CompositeBackend::is_local_atlas(const AtlasId& id) const {
  std::shared_lock lock(local_atlases_mutex_);
  return local_atlases_.contains(id);
}

// Only adds ids. An area missing from `areas` keeps its entry, which delete_area removes.
void CompositeBackend::add_local_areas(const std::vector<map::Area>& areas) {
  std::unique_lock lock(local_areas_mutex_);
  for (const map::Area& area : areas) local_areas_.insert(area.id);
}

// The cloud tier is the default for an id in neither set, so the answer is only right for local
// areas once their ids are recorded; area_backend sees to that first. The two sets are checked one
// after the other, never under both locks. The reference is to a member and lives as long as this
// object.
const std::shared_ptr<MapperBackend>& CompositeBackend::route(const AreaId& id) const {
  if (is_ephemeral_area(id)) return ephemeral_;
  if (is_local_area(id)) return local_;
  return cloud_;
}

// Until both local listings have succeeded once, every call that needs
// routing tries again: a local area must not be taken for a cloud one for
// the rest of the session because of one failed listing.
boost::asio::awaitable<void> CompositeBackend::ensure_routing_seeded() {
  // The acquire load pairs with the release store at the end, so a caller that sees true also sees
  // the work done before it. Once seeded, a call costs only this load.
  if (routing_seeded_.load(std::memory_order_acquire)) co_return;
  // This mutex may be held across co_await. Callers that arrive during seeding wait here, and the
  // second check lets them leave without listing again.
  const sync::AsyncMutex::Guard guard = co_await seeding_.lock();
  if (routing_seeded_.load(std::memory_order_acquire)) co_return;
  CloudResult<std::vector<map::Area>> areas = co_await local_->list_areas();
  if (areas) {
    add_local_areas(*areas);
  } else {
    log()->warn("composite: seeding local list_areas failed: {}", areas.error().display());
  }
  // Asked even when the area listing failed, so that whatever can be learned now is already used
  // for routing.
  CloudResult<std::vector<map::AtlasListItem>> atlases = co_await local_->list_atlases();
  if (atlases) {
    AtlasIdSet ids;
    for (const map::AtlasListItem& atlas : *atlases) ids.insert(atlas.id);
    std::unique_lock lock(local_atlases_mutex_);
    local_atlases_ = std::move(ids);
  } else {
    log()->warn("composite: seeding local list_atlases failed: {}", atlases.error().display());
  }
  // One success is not enough: if the areas were listed but the atlases failed, the flag stays
  // false and the next caller asks for both again.
  if (areas && atlases) routing_seeded_.store(true, std::memory_order_release);
}

// Returns the pointer by value, so the caller holds a share of the tier while its own call is
// suspended.
boost::asio::awaitable<std::shared_ptr<MapperBackend>> CompositeBackend::area_backend(AreaId id) {
  co_await ensure_routing_seeded();
  co_return route(id);
}

// Not a coroutine, so it can't wait for seeding; it routes by the ids recorded so far.
AreaSource CompositeBackend::last_area_source(const AreaId& id) const { return route(id)->last_area_source(id); }

Pending<map::Area> CompositeBackend::create_area(CreateAreaRequest request) {
  // Session-only areas need no seeding, since the request itself names the tier. Recording the id
  // afterwards is what makes route() find the area again.
  if (request.ephemeral) {
    CloudResult<map::Area> made = co_await ephemeral_->create_area(std::move(request));
    if (made) {
      std::unique_lock lock(ephemeral_mutex_);
      ephemeral_areas_.insert(made->id);
    }
    co_return made;
  }
  co_await ensure_routing_seeded();
  // A given atlas decides the tier, whatever the credential: an area goes where its atlas is, and
  // an atlas not known as local means the cloud. Without an atlas, the area is local exactly when
  // there is no credential. This is worked out before `request` is moved from.
  const bool local = request.atlas_id ? is_local_atlas(*request.atlas_id) : !cloud_->has_credential();
  CloudResult<map::Area> made = co_await (local ? local_ : cloud_)->create_area(std::move(request));
  // Only local ids are recorded here; a cloud area needs no entry because route() falls back to
  // the cloud tier.
  if (made && local) {
    std::unique_lock lock(local_areas_mutex_);
    local_areas_.insert(made->id);
  }
  co_return made;
}

Pending<void> CompositeBackend::delete_area(AreaId id) {
  // The tier is picked once, before the delete, so the changes to the id sets below can't alter
  // where this call goes.
  const std::shared_ptr<MapperBackend> tier = co_await area_backend(id);
  CloudStatus deleted = co_await tier->delete_area(id);
  // Forgotten only once gone: edits of an area still there must keep going
  // to its tier.
  if (deleted) {
    {
      // Erasing an absent id does nothing, so both sets are cleared without asking which tier held
      // the area. The inner block ends the first lock before the second is taken, so the two are
      // never held together.
      std::unique_lock lock(ephemeral_mutex_);
      ephemeral_areas_.erase(id);
    }
    std::unique_lock lock(local_areas_mutex_);
    local_areas_.erase(id);
  }
  co_return deleted;
}

Pending<map::AreaWithDetails> CompositeBackend::get_area(AreaId id) {
  // The inner co_await seeds the routing and picks the tier; the outer one runs the operation
  // there and passes its result back unchanged. The forwarding methods below work the same way, so
  // seeding errors don't reach their callers: they are logged, and routing uses the ids known so
  // far.
  co_return co_await (co_await area_backend(id))->get_area(id);
}

boost::asio::awaitable<void> CompositeBackend::purge_area(AreaId id) {
  // The awaited call yields no status, so a caller can't learn from here whether anything was
  // purged.
  co_await (co_await area_backend(id))->purge_area(id);
}

Pending<void> CompositeBackend::update_area(AreaId id, AreaUpdates updates) {
  co_return co_await (co_await area_backend(id))->update_area(id, std::move(updates));
}

Pending<void> CompositeBackend::set_area_property(AreaId id, std::string name, std::string value) {
  co_return co_await (co_await area_backend(id))->set_area_property(id, std::move(name), std::move(value));
}

Pending<void> CompositeBackend::delete_area_property(AreaId id, std::string name) {
  co_return co_await (co_await area_backend(id))->delete_area_property(id, std::move(name));
}

Pending<map::Room> CompositeBackend::update_room(RoomKey room, map::RoomUpdates updates) {
  // The area id inside the room key picks the tier; the key is then passed on whole.
  co_return co_await (co_await area_backend(room.area_id))->update_room(room, std::move(updates));
}

Pending<void> CompositeBackend::delete_room(RoomKey room) {
  co_return co_await (co_await area_backend(room.area_id))->delete_room(room);
}

Pending<void> CompositeBackend::set_room_property(RoomKey room, std::string name, std::string value) {
  co_return co_await (co_await area_backend(room.area_id))->set_room_property(room, std::move(name), std::move(value));
}

Pending<void> CompositeBackend::delete_room_property(RoomKey room, std::string name) {
  co_return co_await (co_await area_backend(room.area_id))->delete_room_property(room, std::move(name));
}

Pending<void> CompositeBackend::add_room_tag(RoomKey room, std::string tag) {
  co_return co_await (co_await area_backend(room.area_id))->add_room_tag(room, std::move(tag));
}

Pending<void> CompositeBackend::remove_room_tag(RoomKey room, std::string tag) {
  co_return co_await (co_await area_backend(room.area_id))->remove_room_tag(room, std::move(tag));
}

Pending<map::Exit> CompositeBackend::create_room_exit(RoomKey room, map::ExitArgs args) {
  co_return co_await (co_await area_backend(room.area_id))->create_room_exit(room, std::move(args));
}

Pending<void> CompositeBackend::update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) {
  // An exit id says nothing about the tier that holds it, which is why the caller must name the
  // area too. The same goes for labels and shapes.
  co_return co_await (co_await area_backend(area))->update_exit(area, exit, std::move(updates));
}

Pending<void> CompositeBackend::delete_exit(AreaId area, boost::uuids::uuid exit) {
  co_return co_await (co_await area_backend(area))->delete_exit(area, exit);
}

Pending<map::Label> CompositeBackend::create_label(AreaId area, map::LabelArgs args) {
  // The arguments are moved on and the label comes back as the tier made it; no copy of it is kept
  // here.
  co_return co_await (co_await area_backend(area))->create_label(area, std::move(args));
}

Pending<void> CompositeBackend::update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) {
  co_return co_await (co_await area_backend(area))->update_label(area, label, std::move(updates));
}

Pending<void> CompositeBackend::delete_label(AreaId area, boost::uuids::uuid label) {
  co_return co_await (co_await area_backend(area))->delete_label(area, label);
}

Pending<map::Shape> CompositeBackend::create_shape(AreaId area, map::ShapeArgs args) {
  co_return co_await (co_await area_backend(area))->create_shape(area, std::move(args));
}

Pending<void> CompositeBackend::update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) {
  co_return co_await (co_await area_backend(area))->update_shape(area, shape, std::move(updates));
}

Pending<void> CompositeBackend::delete_shape(AreaId area, boost::uuids::uuid shape) {
  // Deleting a shape leaves the id sets alone, because they track areas and not what is in them.
  co_return co_await (co_await area_backend(area))->delete_shape(area, shape);
}

}  // namespace korvel::backends
