// The local back-end's edits of areas, rooms, exits, tags, properties,
// labels and shapes: each one pass of mutate_area with a step of area_edits.

#include <utility>

#include "cloud/backends/area_edits.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/room_tag.h"

namespace korvel::backends {

namespace {

// A step that cannot fail, as an edit.
template <class Step>
auto always(Step step) {
  // The step is moved into the closure because the edit outlives this call. The closure is not
  // mutable, so the step is called as const: it may read what it captured by value, but not change
  // it or move out of it.
  return [step = std::move(step)](map::AreaWithDetails& area) -> CloudStatus {
    step(area);
    // Whatever the step returned is dropped. With success reported, mutate raises the rev and
    // journals a record even when the step found nothing to change.
    return {};
  };
}

}  // namespace

Pending<void> LocalBackend::update_area(AreaId id, AreaUpdates updates) {
  auto pending = mutate_area(id, Touch::head(), always([updates = std::move(updates)](map::AreaWithDetails& a) {
                               // A field left unset keeps its value. With neither set the edit
                               // still goes through: an area at rev 7 moves to rev 8.
                               if (updates.name) a.area.name = *updates.name;
                               if (updates.atlas_id) a.area.atlas_id = *updates.atlas_id;
                             }));
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::set_area_property(AreaId id, std::string name, std::string value) {
  // A head touch journals one head record and no room record, so its step must leave the rooms
  // alone. It does not wait in a write run either: journal_edit first writes the records held back
  // for the area and then this one, which keeps the journal in order.
  auto pending = mutate_area(id, Touch::head(),
                             always([name = std::move(name), value = std::move(value)](map::AreaWithDetails& a) {
                               area_edits::upsert_property(a.properties, name, value);
                             }));
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_area_property(AreaId id, std::string name) {
  auto pending = mutate_area(id, Touch::head(), always([name = std::move(name)](map::AreaWithDetails& a) {
                               area_edits::delete_area_property(a, name);
                             }));
  co_return co_await std::move(pending);
}

Pending<map::Room> LocalBackend::update_room(RoomKey room, map::RoomUpdates updates) {
  // The step borrows room and updates by reference. Both live in this coroutine's frame, so the
  // edit has to be awaited here and not handed on.
  auto pending =
      mutate_area_for<map::Room>(room.area_id, Touch::room(room.room_number),
                                 [&](map::AreaWithDetails& a, area_edits::RoomIndex& index) -> CloudResult<map::Room> {
                                   // Under a room touch the area may hold just its header and the
                                   // rooms edited so far (see mutate_room_alone), and the record
                                   // written is this room's alone. The step must neither count on
                                   // other rooms being there nor change them.
                                   return area_edits::upsert_room(a, index, room.area_id, room.room_number, updates);
                                 });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_room(RoomKey room) {
  // The touch carries the number because the room is gone by the time its record is made. This
  // kind of touch does not take the one-room path, so the area is edited whole.
  auto pending = mutate_area(
      room.area_id, Touch::dropped_room(room.room_number),
      always([room](map::AreaWithDetails& a) { area_edits::delete_room(a, room.area_id, room.room_number); }));
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::set_room_property(RoomKey room, std::string name, std::string value) {
  // Not wrapped in always, since this step can fail. An error ends mutate before the rev goes up
  // or a record is made, and nothing is rolled back, so the step must do its checks before its
  // first change.
  auto pending = mutate_area(room.area_id, Touch::room(room.room_number),
                             [room, name = std::move(name), value = std::move(value)](map::AreaWithDetails& a) {
                               return area_edits::set_room_property(a, room, name, value);
                             });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_room_property(RoomKey room, std::string name) {
  auto pending =
      mutate_area(room.area_id, Touch::room(room.room_number), [room, name = std::move(name)](map::AreaWithDetails& a) {
        return area_edits::delete_room_property(a, room, name);
      });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::add_room_tag(RoomKey room, std::string tag) {
  auto pending = mutate_area(room.area_id, Touch::room(room.room_number),
                             [room, normal = map::normalize_tag(tag)](map::AreaWithDetails& a) {
                               return area_edits::add_room_tag(a, room, normal);
                             });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::remove_room_tag(RoomKey room, std::string tag) {
  // The tag goes through the same normalize_tag as in add_room_tag; the two must stay alike, or a
  // stored tag could no longer be matched for removal.
  auto pending = mutate_area(room.area_id, Touch::room(room.room_number),
                             [room, normal = map::normalize_tag(tag)](map::AreaWithDetails& a) {
                               return area_edits::remove_room_tag(a, room, normal);
                             });
  co_return co_await std::move(pending);
}

Pending<map::Exit> LocalBackend::create_room_exit(RoomKey room, map::ExitArgs args) {
  // The journal records only the last exit of the room, so the step must append the new one at the
  // end. A room going from 3 exits to 4 gets a record of the fourth alone.
  auto pending = mutate_area_for<map::Exit>(room.area_id, Touch::new_exit(room.room_number),
                                            [&](map::AreaWithDetails& a, area_edits::RoomIndex& index) {
                                              return area_edits::create_room_exit(a.rooms, index, room, args);
                                            });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) {
  // The positions of the rooms holding the exit are gathered before the step runs and read again
  // after it, so the step must not add, remove or reorder rooms. If the rooms at positions 2 and 5
  // hold it, two room records are written with the same rev.
  auto pending =
      mutate_area(area, Touch::rooms_with_exit(exit), [exit, updates = std::move(updates)](map::AreaWithDetails& a) {
        return area_edits::update_exit(a, exit, updates);
      });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_exit(AreaId area, boost::uuids::uuid exit) {
  // Finding the rooms before the step matters most here, as afterwards the exit can no longer be
  // searched for. If no room held it, a head record carries the new rev.
  auto pending = mutate_area(area, Touch::rooms_with_exit(exit),
                             always([exit](map::AreaWithDetails& a) { area_edits::delete_exit(a, exit); }));
  co_return co_await std::move(pending);
}

Pending<map::Label> LocalBackend::create_label(AreaId area, map::LabelArgs args) {
  // Leaves the rooms where they stand.
  auto pending = mutate_area_for<map::Label>(
      area, Touch::head(), [&](map::AreaWithDetails& a, area_edits::RoomIndex&) -> CloudResult<map::Label> {
        return area_edits::create_label(a, args);
      });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) {
  auto pending = mutate_area(area, Touch::head(), [label, updates = std::move(updates)](map::AreaWithDetails& a) {
    return area_edits::update_label(a, label, updates);
  });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_label(AreaId area, boost::uuids::uuid label) {
  auto pending = mutate_area(area, Touch::head(),
                             always([label](map::AreaWithDetails& a) { area_edits::delete_label(a, label); }));
  co_return co_await std::move(pending);
}

Pending<map::Shape> LocalBackend::create_shape(AreaId area, map::ShapeArgs args) {
  // Leaves the rooms where they stand.
  auto pending = mutate_area_for<map::Shape>(
      area, Touch::head(), [&](map::AreaWithDetails& a, area_edits::RoomIndex&) -> CloudResult<map::Shape> {
        return area_edits::create_shape(a, args);
      });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) {
  // The head record is built from the area as the step leaves it, not from updates, so the whole
  // change has to be in the area when the step returns.
  auto pending = mutate_area(area, Touch::head(), [shape, updates = std::move(updates)](map::AreaWithDetails& a) {
    return area_edits::update_shape(a, shape, updates);
  });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_shape(AreaId area, boost::uuids::uuid shape) {
  // Deleting the same shape twice is no error from the step: each call raises the rev, say from 41
  // to 42 and then to 43, and writes its own head record.
  auto pending = mutate_area(area, Touch::head(),
                             always([shape](map::AreaWithDetails& a) { area_edits::delete_shape(a, shape); }));
  co_return co_await std::move(pending);
}

}  // namespace korvel::backends
