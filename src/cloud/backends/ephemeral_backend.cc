/*
 * Keeps whole areas in a map in memory, guarded by one shared mutex. Creating an area stores a
 * record at revision 1, listing and fetching copy records out under the shared lock, and deleting
 * erases them. Changes to a stored area go through the `edit` template, which finds the area, runs
 * a small function on it under the exclusive lock and raises the revision on success. The
 * functions in area_edits do most of the actual changing. The coroutines here finish without
 * suspending on anything, so no lock is held across a co_await.
 */
#include "cloud/backends/ephemeral_backend.h"

#include <chrono>
#include <mutex>
#include <utility>

#include "cloud/backends/area_edits.h"
#include "cloud/backends/random_id.h"
#include "cloud/map/room_tag.h"

namespace korvel::backends {

namespace {

// Filling in the access record also means that sync rows for these areas carry a computed
// fingerprint and not the legacy one.
map::AreaAccess full_access() { return map::AreaAccess{true, true, true, true, true, true}; }

// The edits that answer nothing of their own.
template <class Step>
auto status_of(Step step) {
  // Turns a step that returns nothing into one that reports success, since `edit` needs a result
  // to test. `if constexpr` drops the branch that doesn't fit the step's return type.
  return [step = std::move(step)](map::AreaWithDetails& area) -> CloudStatus {
    if constexpr (std::is_void_v<decltype(step(area))>) {
      step(area);
      return {};
    } else {
      return step(area);
    }
  };
}

}  // namespace

// An unknown id fails with NotFoundOrNoAccess and `edit` is not run. There is no rollback:
// whatever a failing edit has already changed stays changed while the revision does not move, so
// an edit should do its checks before its first change.
template <class T, class Edit>
CloudResult<T> EphemeralBackend::edit(const AreaId& id, Edit&& edit) {
  std::unique_lock lock(mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end()) return CloudError::NotFoundOrNoAccess{};
  // Runs with the exclusive lock held, so the function must not call back into this object; the
  // mutex is not recursive.
  CloudResult<T> result = edit(it->second);
  if (result) ++it->second.area.rev;
  return result;
}

Pending<map::Area> EphemeralBackend::create_area(CreateAreaRequest request) {
  map::AreaWithDetails doc;
  doc.area.id = AreaId{random_uuid()};
  doc.area.name = std::move(request.name);
  // The first successful edit takes the revision from 1 to 2.
  doc.area.rev = 1;
  doc.area.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  doc.area.access = full_access();
  // Copied before `doc` is moved into the map, because the summary serves as both the key source
  // and the answer.
  map::Area summary = doc.area;
  {
    std::unique_lock lock(mutex_);
    areas_.insert_or_assign(summary.id, std::move(doc));
  }
  co_return summary;
}

Pending<std::vector<map::Area>> EphemeralBackend::list_areas() {
  std::vector<map::Area> out;
  {
    std::shared_lock lock(mutex_);
    out.reserve(areas_.size());
    // Copies only each area's head, not its rooms or other contents. The order is that of the
    // unordered map, so callers can't rely on it.
    for (const auto& [id, doc] : areas_) out.push_back(doc.area);
  }
  co_return out;
}

Pending<map::AreaWithDetails> EphemeralBackend::get_area(AreaId id) {
  std::shared_lock lock(mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end()) co_return CloudError::NotFoundOrNoAccess{};
  // The full copy is made under the lock, so later edits don't show in it and the caller may
  // change it freely.
  map::AreaWithDetails copy = it->second;
  lock.unlock();
  co_return copy;
}

Pending<void> EphemeralBackend::update_area(AreaId id, AreaUpdates updates) {
  // Capturing by reference is fine here and in the methods below: `edit` runs the function before
  // it returns, while the coroutine's parameters still exist.
  co_return edit<void>(id, [&](map::AreaWithDetails& area) -> CloudStatus {
    // The field is an optional inside an optional. Absent means no change, and present but empty
    // means no atlas, which already holds, so both pass. Only a real atlas id is refused. The
    // check precedes the rename, so a request with a new name and an atlas id changes neither name
    // nor revision.
    if (updates.atlas_id && *updates.atlas_id) return CloudError::InvalidInput{std::string(kSessionMapsNoFolders)};
    if (updates.name) area.area.name = std::move(*updates.name);
    return {};
  });
}

Pending<void> EphemeralBackend::delete_area(AreaId id) {
  std::unique_lock lock(mutex_);
  // Erasing an unknown id does nothing and still succeeds, so deleting twice gives success twice.
  areas_.erase(id);
  co_return CloudStatus{};
}

Pending<void> EphemeralBackend::set_area_property(AreaId id, std::string name, std::string value) {
  co_return edit<void>(id, status_of([&](map::AreaWithDetails& a) { area_edits::upsert_property(a.properties, name, value); }));
}

Pending<void> EphemeralBackend::delete_area_property(AreaId id, std::string name) {
  // The wrapped step reports no outcome, so once the area is found this succeeds and raises the
  // revision, even if there was no such property.
  co_return edit<void>(id, status_of([&](map::AreaWithDetails& a) { area_edits::delete_area_property(a, name); }));
}

Pending<map::Room> EphemeralBackend::update_room(RoomKey room, map::RoomUpdates updates) {
  co_return edit<map::Room>(room.area_id, [&](map::AreaWithDetails& a) -> CloudResult<map::Room> {
    return area_edits::upsert_room(a, room.area_id, room.room_number, updates);
  });
}

Pending<void> EphemeralBackend::delete_room(RoomKey room) {
  co_return edit<void>(room.area_id, status_of([&](map::AreaWithDetails& a) {
                         area_edits::delete_room(a, room.area_id, room.room_number);
                       }));
}

Pending<void> EphemeralBackend::set_room_property(RoomKey room, std::string name, std::string value) {
  // Not wrapped in status_of: the helper's own status is returned, so a refusal reaches the caller
  // and leaves the revision alone.
  co_return edit<void>(room.area_id, [&](map::AreaWithDetails& a) {
    return area_edits::set_room_property(a, room, name, value);
  });
}

Pending<void> EphemeralBackend::delete_room_property(RoomKey room, std::string name) {
  co_return edit<void>(room.area_id, [&](map::AreaWithDetails& a) {
    return area_edits::delete_room_property(a, room, name);
  });
}

Pending<void> EphemeralBackend::add_room_tag(RoomKey room, std::string tag) {
  // Adding and removing normalize the tag the same way, so both work on the same form of it. Doing
  // it here keeps the work outside the lock.
  std::string normal = map::normalize_tag(tag);
  co_return edit<void>(room.area_id, [&](map::AreaWithDetails& a) {
    return area_edits::add_room_tag(a, room, std::move(normal));
  });
}

Pending<void> EphemeralBackend::remove_room_tag(RoomKey room, std::string tag) {
  const std::string normal = map::normalize_tag(tag);
  co_return edit<void>(room.area_id, [&](map::AreaWithDetails& a) {
    return area_edits::remove_room_tag(a, room, normal);
  });
}

Pending<map::Exit> EphemeralBackend::create_room_exit(RoomKey room, map::ExitArgs args) {
  co_return edit<map::Exit>(room.area_id, [&](map::AreaWithDetails& a) {
    // Moving out of `args` is allowed because `edit` calls the function at most once.
    return area_edits::create_room_exit(a.rooms, room, std::move(args));
  });
}

Pending<void> EphemeralBackend::update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) {
  co_return edit<void>(area, [&](map::AreaWithDetails& a) {
    return area_edits::update_exit(a, exit, std::move(updates));
  });
}

Pending<void> EphemeralBackend::delete_exit(AreaId area, boost::uuids::uuid exit) {
  // As with the other wrapped deletions, the revision rises whether or not the exit was there;
  // only an unknown area fails.
  co_return edit<void>(area, status_of([&](map::AreaWithDetails& a) { area_edits::delete_exit(a, exit); }));
}

Pending<map::Label> EphemeralBackend::create_label(AreaId area, map::LabelArgs args) {
  co_return edit<map::Label>(area, [&](map::AreaWithDetails& a) -> CloudResult<map::Label> {
    return area_edits::create_label(a, std::move(args));
  });
}

Pending<void> EphemeralBackend::update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) {
  co_return edit<void>(area, [&](map::AreaWithDetails& a) {
    return area_edits::update_label(a, label, std::move(updates));
  });
}

Pending<void> EphemeralBackend::delete_label(AreaId area, boost::uuids::uuid label) {
  co_return edit<void>(area, status_of([&](map::AreaWithDetails& a) { area_edits::delete_label(a, label); }));
}

Pending<map::Shape> EphemeralBackend::create_shape(AreaId area, map::ShapeArgs args) {
  co_return edit<map::Shape>(area, [&](map::AreaWithDetails& a) -> CloudResult<map::Shape> {
    return area_edits::create_shape(a, std::move(args));
  });
}

Pending<void> EphemeralBackend::update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) {
  co_return edit<void>(area, [&](map::AreaWithDetails& a) {
    return area_edits::update_shape(a, shape, std::move(updates));
  });
}

Pending<void> EphemeralBackend::delete_shape(AreaId area, boost::uuids::uuid shape) {
  co_return edit<void>(area, status_of([&](map::AreaWithDetails& a) { area_edits::delete_shape(a, shape); }));
}

}  // namespace korvel::backends
