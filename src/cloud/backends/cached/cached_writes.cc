// The area cache's writes, which pass through to the service, the viewer it
// files areas under and the sync rows it checks its copies against.

#include <mutex>
#include <utility>

#include "cloud/backends/cached/cached_backend.h"

namespace korvel::backends::cached {

// Sends each change on to the service and drops the touched area from the cache once the service
// accepts it. The wrappers differ only in how they find the area: from their own argument or from
// the room's key. Atlas calls skip this step and leave cached areas alone. The viewer's identity
// and the sync rows arrive here too; they decide which folder is used and which revisions count as
// current, so a change in either can turn held copies into misses.
template <class T>
Pending<T> CachedBackend::write_through(AreaId id, Pending<T> call) {
  CloudResult<T> answer = co_await std::move(call);
  // The drop waits for the answer, because a read during the write could store the old area again.
  // A refused write leaves the cached copy in place.
  if (answer) co_await invalidate_area(id);
  co_return answer;
}

Pending<std::optional<boost::uuids::uuid>> CachedBackend::viewer_identity() {
  CloudResult<std::optional<boost::uuids::uuid>> answer = co_await inner_->viewer_identity();
  // A failed call, or an answer without a viewer, changes nothing: the viewer already known and
  // the areas in memory stay.
  if (!answer || !*answer) co_return answer;
  bool changed = false;
  {
    std::unique_lock lock(viewer_mutex_);
    // An unset viewer differs from any id, so the first identity after a start or a credential
    // change also counts as a change. Comparing and storing under one lock lets only one of
    // several equal answers do the clearing.
    changed = viewer_ != **answer;
    viewer_ = **answer;
  }
  if (changed) {
    {
      // Copies and reports belong to the previous viewer, whose access may differ. That viewer's
      // files stay in their own folder.
      std::unique_lock lock(areas_mutex_);
      areas_.clear();
    }
    {
      std::unique_lock lock(server_state_mutex_);
      server_state_.clear();
    }
    std::unique_lock lock(sources_mutex_);
    sources_.clear();
  }
  co_return answer;
}

// A row whose fingerprint this program would never have written may not
// name a file: its area is dropped and downloaded when next read.
boost::asio::awaitable<void> CachedBackend::note_sync_rows(SyncRows rows) {
  AreaIdSet listed;
  // Rows with an unusable fingerprint are listed too, so the purge passes over their areas and
  // invalidate_area deals with them below.
  for (const map::SyncRow& row : rows) listed.insert(row.area_id);
  co_await purge_ids_not_in(listed);
  AreaIdSet refused;
  {
    std::unique_lock lock(server_state_mutex_);
    for (const map::SyncRow& row : rows) {
      // Only the outer optional is tested: a row with "none" is accepted and stored with an empty
      // fingerprint.
      if (auto fingerprint = accepted_fingerprint(row.access_fingerprint)) {
        server_state_.insert_or_assign(row.area_id, ServerState{std::move(*fingerprint), row.rev});
        // With several rows for one area the last one decides: refused then accepted keeps the
        // area, accepted then refused drops it.
        refused.erase(row.area_id);
      } else {
        refused.insert(row.area_id);
      }
    }
  }
  // This runs after the lock is released, since invalidate_area takes the same lock. It also needs
  // the area's earlier report, still in the map, to name the file to delete.
  for (const AreaId& id : refused) co_await invalidate_area(id);
}

Pending<std::vector<map::AtlasListItem>> CachedBackend::list_atlases() { return inner_->list_atlases(); }

Pending<map::Atlas> CachedBackend::create_atlas(std::string name) { return inner_->create_atlas(std::move(name)); }

Pending<map::Atlas> CachedBackend::rename_atlas(AtlasId id, std::string name) {
  return inner_->rename_atlas(id, std::move(name));
}

Pending<void> CachedBackend::delete_atlas(AtlasId id) { return inner_->delete_atlas(id); }

Pending<void> CachedBackend::update_area(AreaId id, AreaUpdates updates) {
  return write_through(id, inner_->update_area(id, std::move(updates)));
}

Pending<void> CachedBackend::delete_area(AreaId id) { return write_through(id, inner_->delete_area(id)); }

Pending<void> CachedBackend::set_area_property(AreaId id, std::string name, std::string value) {
  return write_through(id, inner_->set_area_property(id, std::move(name), std::move(value)));
}

Pending<void> CachedBackend::delete_area_property(AreaId id, std::string name) {
  return write_through(id, inner_->delete_area_property(id, std::move(name)));
}

// The cache holds whole areas, so a change to a single room drops the room's entire area.
Pending<map::Room> CachedBackend::update_room(RoomKey room, map::RoomUpdates updates) {
  return write_through(room.area_id, inner_->update_room(room, std::move(updates)));
}

Pending<void> CachedBackend::delete_room(RoomKey room) { return write_through(room.area_id, inner_->delete_room(room)); }

Pending<void> CachedBackend::set_room_property(RoomKey room, std::string name, std::string value) {
  return write_through(room.area_id, inner_->set_room_property(room, std::move(name), std::move(value)));
}

Pending<void> CachedBackend::delete_room_property(RoomKey room, std::string name) {
  return write_through(room.area_id, inner_->delete_room_property(room, std::move(name)));
}

Pending<void> CachedBackend::add_room_tag(RoomKey room, std::string tag) {
  return write_through(room.area_id, inner_->add_room_tag(room, std::move(tag)));
}

Pending<void> CachedBackend::remove_room_tag(RoomKey room, std::string tag) {
  return write_through(room.area_id, inner_->remove_room_tag(room, std::move(tag)));
}

Pending<map::Exit> CachedBackend::create_room_exit(RoomKey room, map::ExitArgs args) {
  return write_through(room.area_id, inner_->create_room_exit(room, std::move(args)));
}

Pending<void> CachedBackend::update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) {
  return write_through(area, inner_->update_exit(area, exit, std::move(updates)));
}

Pending<void> CachedBackend::delete_exit(AreaId area, boost::uuids::uuid exit) {
  return write_through(area, inner_->delete_exit(area, exit));
}

// The created label goes back to the caller as the service answered it and is not merged into the
// cached area; the next read downloads the area with it.
Pending<map::Label> CachedBackend::create_label(AreaId area, map::LabelArgs args) {
  return write_through(area, inner_->create_label(area, std::move(args)));
}

Pending<void> CachedBackend::update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) {
  return write_through(area, inner_->update_label(area, label, std::move(updates)));
}

Pending<void> CachedBackend::delete_label(AreaId area, boost::uuids::uuid label) {
  return write_through(area, inner_->delete_label(area, label));
}

Pending<map::Shape> CachedBackend::create_shape(AreaId area, map::ShapeArgs args) {
  return write_through(area, inner_->create_shape(area, std::move(args)));
}

Pending<void> CachedBackend::update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) {
  return write_through(area, inner_->update_shape(area, shape, std::move(updates)));
}

// The shape's id alone would not tell which cached area to drop, so the caller must pass the area
// that holds it.
Pending<void> CachedBackend::delete_shape(AreaId area, boost::uuids::uuid shape) {
  return write_through(area, inner_->delete_shape(area, shape));
}

}  // namespace korvel::backends::cached
