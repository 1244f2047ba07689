// Edits of areas, rooms, exits, labels and shapes, and the external room
// ids. Each hands its change to one Mapper operation, which patches the
// snapshot at once and queues the storage call; nothing here reports a
// missing area or room, except room creation, which numbers from the area.

#include <fmt/format.h>

#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"
#include "core/ops/mapper_bodies.h"

namespace korvel::ops {
namespace {

// Turns one script call into one map edit or one look-up by external id. An edit first obtains the
// loaded mapper and checks that the area's storage can write, and returns the error before
// anything has changed; it then makes its mapper call, and edited() paces the writes and answers
// null. Setters of a single room field fill that one field of a RoomUpdates and share upsert().
// create_room answers a number instead of null, so it paces the writes itself. The look-ups skip
// the write check and each work on one atlas snapshot.
inline constexpr std::string_view kSessionMapFull = "the session map is at its {}-room cap";
inline constexpr std::string_view kNoFreeRoomNumber = "the area has no free room number";

// The mapper once the first load brought the areas `concern` names (every
// area when null), or the error the op throws.
#define KORVEL_LOADED_MAPPER_OR_RETURN(name, concern)                \
  auto name##_found = loaded_mapper(call.isolate, concern);         \
  if (!name##_found) return std::unexpected(name##_found.error());  \
  const mapper::Mapper& name = **name##_found

// For a look-up in every area.
#define KORVEL_MAPPER_OR_RETURN(name) KORVEL_LOADED_MAPPER_OR_RETURN(name, nullptr)

// For an edit of `area`, refused while its storage cannot write: the edits
// answered before are held until it can, and no more are taken.
#define KORVEL_EDIT_MAPPER_OR_RETURN(name, area)                                        \
  KORVEL_LOADED_MAPPER_OR_RETURN(name, &area);                                          \
  if (auto name##_refused = name.write_refusal(area)) {                                 \
    return std::unexpected(OpError::error(fmt::format(fmt::runtime(kEditRefused), *name##_refused))); \
  }

v8::Local<v8::Value> null(OpCall& call) { return v8::Null(call.isolate); }

// After an edit: the script goes on once the storage is no more than about
// a second behind it.
MapValue edited(OpCall& call, const mapper::Mapper& m) {
  // Comes after the change, so the edit just made counts towards how far the storage is behind.
  m.pace_writes();
  return null(call);
}

// Common tail of the room edits that carry a RoomUpdates. The caller sets just the fields it means
// to change; the rest stay as a default-constructed RoomUpdates leaves them.
MapValue upsert(OpCall& call, map::AreaId area, std::int32_t room, map::RoomUpdates updates) {
  // The macro declares m and can return from this function, so it has to stand before the first
  // change. It also expects a variable named call in scope.
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.upsert_room(map::RoomKey{area, room}, std::move(updates));
  return edited(call, m);
}

}  // namespace

// The area id is itself a pair, so the result is nested: room 7 gives [[a, b], 7], with a and b
// the two halves of the area id. get_path_between_rooms builds the same shape by hand to share the
// inner pair, so a change of shape here must be made there too.
v8::Local<v8::Value> room_pair(v8::Isolate* isolate, const map::RoomKey& key) {
  v8::Local<v8::Value> pair[] = {id_pair_value(isolate, key.area_id.value), v8::Integer::New(isolate, key.room_number)};
  return v8::Array::New(isolate, pair, 2);
}

MapValue rename_area(OpCall& call, map::AreaId area, std::string&& name) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.rename_area(area, name);
  return edited(call, m);
}

MapValue delete_area(OpCall& call, map::AreaId area) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.delete_area(area);
  return edited(call, m);
}

MapValue create_room(OpCall& call, map::AreaId area, map::RoomUpdates&& fields) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  // Tested before fields is moved from. The mapper can still answer AreaNotLoaded below, and both
  // cases give the script the same message.
  if (!m.get_current_atlas()->get_area(area)) return std::unexpected(OpError::error(std::string(kAreaNotFound)));
  const auto number = m.create_room(area, std::move(fields));
  // A number for a room that was never made would name nothing.
  if (!number) {
    // Each refusal but the full map returns from inside the switch, so whatever gets past it is
    // the cap message.
    switch (number.error()) {
      case mapper::CreateRoomRefusal::AreaNotLoaded:
        return std::unexpected(OpError::error(std::string(kAreaNotFound)));
      case mapper::CreateRoomRefusal::NumbersExhausted:
        return std::unexpected(OpError::error(fmt::format(fmt::runtime(kFailedToCreate), kNoFreeRoomNumber)));
      case mapper::CreateRoomRefusal::SessionMapFull:
        break;
    }
    // Formatted in two steps: the cap goes into kSessionMapFull first, and that sentence then goes
    // into kFailedToCreate. With a cap of 500 the inner text reads "the session map is at its
    // 500-room cap". The templates are string_view constants passed through fmt::runtime, so a
    // placeholder that doesn't match its argument shows up when the message is built, not at
    // compile time.
    return std::unexpected(OpError::error(fmt::format(
        fmt::runtime(kFailedToCreate), fmt::format(fmt::runtime(kSessionMapFull), m.inner()->ephemeral_room_cap.load()))));
  }
  // edited() would answer null and lose the number, so only its pacing half is repeated here.
  m.pace_writes();
  return v8::Integer::New(call.isolate, *number);
}

MapValue update_room(OpCall& call, map::AreaId area, std::int32_t room, map::RoomUpdates&& fields) {
  return upsert(call, area, room, std::move(fields));
}

// Hands the whole batch to the mapper in one call and paces once at the end, where a loop over
// update_room would check and pace for each room.
MapValue update_rooms(OpCall& call, map::AreaId area,
                      std::vector<std::pair<map::RoomNumber, map::RoomUpdates>>&& rooms) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  // An empty batch changes nothing but still passes the load and write checks, so it can fail just
  // as a full one can.
  if (!rooms.empty()) m.upsert_rooms(area, std::move(rooms));
  return edited(call, m);
}

MapValue set_room_title(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value) {
  map::RoomUpdates u;
  u.title = std::move(value);
  return upsert(call, area, room, std::move(u));
}

MapValue set_room_description(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value) {
  map::RoomUpdates u;
  u.description = std::move(value);
  return upsert(call, area, room, std::move(u));
}

MapValue set_room_color(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value) {
  map::RoomUpdates u;
  u.color = std::move(value);
  return upsert(call, area, room, std::move(u));
}

MapValue set_room_level(OpCall& call, map::AreaId area, std::int32_t room, std::int32_t value) {
  map::RoomUpdates u;
  u.level = value;
  return upsert(call, area, room, std::move(u));
}

// The value arrives as a float, so a script's 0.1 is stored from about 0.1000000015. A script that
// compares coordinates after writing them has to allow for that rounding.
MapValue set_room_x(OpCall& call, map::AreaId area, std::int32_t room, float value) {
  map::RoomUpdates u;
  u.x = value;
  return upsert(call, area, room, std::move(u));
}

MapValue set_room_y(OpCall& call, map::AreaId area, std::int32_t room, float value) {
  map::RoomUpdates u;
  u.y = value;
  return upsert(call, area, room, std::move(u));
}

MapValue set_room_property(OpCall& call, map::AreaId area, std::int32_t room, std::string&& name,
                           std::string&& value) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.set_room_property(map::RoomKey{area, room}, std::move(name), std::move(value));
  return edited(call, m);
}

MapValue set_area_property(OpCall& call, map::AreaId area, std::string&& name, std::string&& value) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.set_area_property(area, std::move(name), std::move(value));
  return edited(call, m);
}

MapValue add_room_tag(OpCall& call, map::AreaId area, std::int32_t room, std::string&& tag) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.add_room_tag(map::RoomKey{area, room}, std::move(tag));
  return edited(call, m);
}

MapValue remove_room_tag(OpCall& call, map::AreaId area, std::int32_t room, std::string&& tag) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.remove_room_tag(map::RoomKey{area, room}, std::move(tag));
  return edited(call, m);
}

MapValue delete_room(OpCall& call, map::AreaId area, std::int32_t room) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.delete_room(map::RoomKey{area, room});
  return edited(call, m);
}

MapValue set_room_external_id(OpCall& call, map::AreaId area, std::int32_t room, std::string&& id) {
  map::RoomUpdates u;
  // The external id is wrapped in a change object, unlike the title or color, which take the bare
  // string.
  u.external_id = map::ExternalIdChange::set(std::move(id));
  return upsert(call, area, room, std::move(u));
}

// The id may belong to a room in any area, so this waits for all of them. It is a read, so storage
// that cannot write does not stop it.
MapValue find_room_by_external_id(OpCall& call, const std::string& id) {
  KORVEL_MAPPER_OR_RETURN(m);
  // Both look-ups below use this one snapshot, so an edit cannot fall between the index hit and
  // the check of its key.
  const mapper::AtlasPtr atlas = m.get_current_atlas();
  const std::optional<mapper::RoomHit> hit = atlas->room_by_external_id(id);
  if (!hit) return null(call);
  const map::RoomKey key{hit->area_id, hit->room->room_number};
  // A hit in the id index is not enough: the pair is handed out only if find_room also resolves
  // it, so the script gets null rather than a key that leads nowhere.
  if (!atlas->find_room(key)) return null(call);
  return room_pair(call.isolate, key);
}

// Looks only among excluded rooms, the counterpart of find_room_by_external_id. True means that
// such a room was found and a notice about its area was queued; the room itself is not handed
// back.
MapValue rescue_room_by_external_id(OpCall& call, const std::string& id) {
  KORVEL_MAPPER_OR_RETURN(m);
  const mapper::AtlasPtr atlas = m.get_current_atlas();
  const std::optional<mapper::RoomHit> hit = atlas->excluded_room_by_external_id(id);
  if (!hit) return v8::Local<v8::Value>(v8::False(call.isolate));
  session::MapNotice2Record notice;
  notice.area = hit->area_id;
  // The area id is set in any case; the atlas id and label are filled in only when the snapshot
  // holds the area, and otherwise keep their defaults.
  if (const mapper::AreaPtr area = atlas->get_area(hit->area_id)) {
    notice.atlas = area->meta().atlas_id;
    notice.label = area->meta().atlas_name;
  }
  queue_own_action(call.state, session::RuntimeAction::MapNotice2{std::move(notice)});
  return v8::Local<v8::Value>(v8::True(call.isolate));
}

// An exit is named by its room's key together with its own id, whereas labels and shapes below
// need only the area and their id.
MapValue set_room_exit(OpCall& call, map::AreaId area, std::int32_t room, boost::uuids::uuid exit,
                       map::ExitUpdates&& fields) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.update_exit(map::RoomKey{area, room}, exit, std::move(fields));
  return edited(call, m);
}

MapValue delete_room_exit(OpCall& call, map::AreaId area, std::int32_t room, boost::uuids::uuid exit) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.delete_exit(map::RoomKey{area, room}, exit);
  return edited(call, m);
}

MapValue set_label(OpCall& call, map::AreaId area, boost::uuids::uuid label, map::LabelUpdates&& fields) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.update_label(area, label, std::move(fields));
  return edited(call, m);
}

MapValue delete_label(OpCall& call, map::AreaId area, boost::uuids::uuid label) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.delete_label(area, label);
  return edited(call, m);
}

MapValue set_shape(OpCall& call, map::AreaId area, boost::uuids::uuid shape, map::ShapeUpdates&& fields) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.update_shape(area, shape, std::move(fields));
  return edited(call, m);
}

MapValue delete_shape(OpCall& call, map::AreaId area, boost::uuids::uuid shape) {
  KORVEL_EDIT_MAPPER_OR_RETURN(m, area);
  m.delete_shape(area, shape);
  return edited(call, m);
}

}  // namespace korvel::ops
