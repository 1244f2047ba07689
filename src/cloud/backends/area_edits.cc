/*
 * Changes one area record in memory: its rooms with their exits, tags and properties, and its
 * labels and shapes. Lookups hand back a pointer into the record's vectors, or null, and the edit
 * works through that pointer, which must not be used after the vector grows or shrinks. Room
 * upserts and exit creation come in two forms, one searching the rooms in turn and one going
 * through RoomIndex, and both end in the same helper. An edit inside a missing room, or an update
 * of a missing exit, label or shape, answers with a not-found error; a removal whose target is
 * absent is no error.
 */
#include "cloud/backends/area_edits.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include "cloud/backends/random_id.h"

namespace korvel::backends::area_edits {

namespace {

using cloud::api::CloudError;

// Only the key's room number is used to search; its area id serves this error alone and is not
// compared with the record.
CloudError room_not_found(const map::RoomKey& room) { return CloudError::RoomNotFound{room.area_id, room.room_number}; }

template <class T>
T* first_with_id(std::vector<T>& items, const boost::uuids::uuid& id) {
  const auto it = std::ranges::find(items, id, &T::id);
  return it == items.end() ? nullptr : &*it;
}

}  // namespace

// Compacts in place in one pass: `merged` is how far each later room has to move forward. Numbers
// 5, 7, 5, 9 put 5 at 0 and 7 at 1; the second 5 is folded into position 0 and `merged` becomes 1;
// 9, read at 3, moves to 2. The vector is then cut to 3 rooms and 1 is returned. Order is kept,
// and the map stores positions after the move, not before it.
std::size_t merge_repeated_rooms(map::AreaWithDetails& area) {
  std::unordered_map<map::RoomNumber, std::size_t> first;
  first.reserve(area.rooms.size());
  std::size_t merged = 0;
  for (std::size_t i = 0; i < area.rooms.size(); ++i) {
    const auto [at, fresh] = first.try_emplace(area.rooms[i].room_number, i - merged);
    map::RoomWithDetails& room = area.rooms[i];
    if (fresh) {
      // With nothing merged yet, source and target would be the same element, and moving a room
      // onto itself could empty it.
      if (merged > 0) area.rooms[i - merged] = std::move(room);
      continue;
    }
    map::RoomWithDetails& kept = area.rooms[at->second];
    for (map::Exit& exit : room.exits) {
      // Checked against what the kept room holds by now, so an id repeated within the later room
      // is taken once.
      if (!first_with_id(kept.exits, exit.id)) kept.exits.push_back(std::move(exit));
    }
    kept.tags.merge(room.tags);
    for (map::Property& property : room.properties) {
      if (std::ranges::find(kept.properties, property.name, &map::Property::name) == kept.properties.end()) {
        kept.properties.push_back(std::move(property));
      }
    }
    ++merged;
  }
  // The rooms kept fill the front; the tail holds only rooms already moved from or merged.
  area.rooms.resize(area.rooms.size() - merged);
  return merged;
}

// Both halves of the destination have to match. Deleting room 12 of area A clears an exit to A/12
// but leaves one to B/12, and an exit without a destination never matches. Erasing shifts the
// rooms behind, so a RoomIndex in use for this area has to be told to forget.
void delete_room(map::AreaWithDetails& area, const map::AreaId& area_id, map::RoomNumber number) {
  std::erase_if(area.rooms, [&](const map::RoomWithDetails& r) { return r.room_number == number; });
  for (map::RoomWithDetails& room : area.rooms) {
    for (map::Exit& exit : room.exits) {
      if (exit.to_area_id == area_id && exit.to_room_number == number) {
        exit.to_area_id.reset();
        exit.to_room_number.reset();
        exit.to_direction.reset();
      }
    }
  }
}

// Indexes only the rooms added since the last call, so a run of appends and lookups costs one pass
// over the rooms in total. try_emplace leaves an existing entry alone, which keeps the first
// position of a repeated number. The pointer returned is good until the vector is next changed in
// size.
map::RoomWithDetails* RoomIndex::find(std::vector<map::RoomWithDetails>& rooms, map::RoomNumber number) {
  // Fewer rooms than were indexed means some were removed, so the stored positions may be wrong or
  // past the end.
  if (seen_ > rooms.size()) forget();
  for (; seen_ < rooms.size(); ++seen_) first_.try_emplace(rooms[seen_].room_number, seen_);
  const auto it = first_.find(number);
  if (it == first_.end()) return nullptr;
  map::RoomWithDetails& room = rooms[it->second];
  if (room.room_number == number) return &room;
  // Moved by an edit that did not forget: look the slow way, and start over.
  forget();
  const auto found = std::ranges::find(rooms, number, &map::RoomWithDetails::room_number);
  return found == rooms.end() ? nullptr : &*found;
}

void RoomIndex::forget() {
  first_.clear();
  seen_ = 0;
}

namespace {

// `room` is null or points into area.rooms. The answer is built from the room after the patch, so
// it also carries the fields the patch left alone.
map::Room upsert_found(map::AreaWithDetails& area, map::RoomWithDetails* room, const map::AreaId& area_id,
                       map::RoomNumber number, const map::RoomUpdates& updates) {
  if (room == nullptr) {
    map::RoomWithDetails fresh;
    fresh.room_number = number;
    area.rooms.push_back(std::move(fresh));
    // Taken after the push, which may have moved the whole vector. Appending at the end also suits
    // RoomIndex, whose next find picks the new room up.
    room = &area.rooms.back();
  }
  apply_room_updates(*room, updates);
  map::Room out;
  out.area_id = area_id;
  out.room_number = room->room_number;
  out.title = room->title;
  out.description = room->description;
  out.level = room->level;
  out.x = room->x;
  out.y = room->y;
  out.color = room->color;
  out.created_at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  out.is_secret = room->is_secret;
  out.external_id = room->external_id;
  return out;
}

// Shared end of both create_room_exit forms; `from` is the room already looked up, or null. The
// destination is stored as given, without a check that such a room exists.
CloudResult<map::Exit> exit_in(map::RoomWithDetails* from, const map::RoomKey& room, map::ExitArgs args) {
  if (from == nullptr) return room_not_found(room);
  map::Exit exit;
  exit.id = random_uuid();
  exit.from_direction = args.from_direction;
  exit.to_area_id = args.to_area_id;
  exit.to_room_number = args.to_room_number;
  exit.to_direction = args.to_direction;
  exit.path = std::move(args.path).value_or("");
  exit.is_hidden = args.is_hidden;
  exit.is_closed = args.is_closed;
  exit.is_locked = args.is_locked;
  exit.weight = args.weight;
  exit.command = std::move(args.command).value_or("");
  exit.style = args.style.value_or(map::ExitStyle::Normal);
  exit.is_secret = args.is_secret.value_or(false);
  // Copied rather than moved, since the same exit, with its new id, is also the answer.
  from->exits.push_back(exit);
  return exit;
}

}  // namespace

map::Room upsert_room(map::AreaWithDetails& area, const map::AreaId& area_id, map::RoomNumber number,
                      const map::RoomUpdates& updates) {
  return upsert_found(area, find_room(area, number), area_id, number, updates);
}

map::Room upsert_room(map::AreaWithDetails& area, RoomIndex& index, const map::AreaId& area_id,
                      map::RoomNumber number, const map::RoomUpdates& updates) {
  return upsert_found(area, index.find(area.rooms, number), area_id, number, updates);
}

void apply_room_updates(map::RoomWithDetails& room, const map::RoomUpdates& updates) { updates.apply_to(room); }

// Changes the first property of that name only; the `false` below is the secret mark of a new one.
void upsert_property(std::vector<map::Property>& properties, std::string_view name, std::string_view value) {
  const auto it = std::ranges::find(properties, name, &map::Property::name);
  if (it != properties.end()) {
    it->value = std::string(value);
    return;
  }
  properties.push_back(map::Property{std::string(name), std::string(value), false});
}

CloudResult<map::Exit> create_room_exit(std::vector<map::RoomWithDetails>& rooms, const map::RoomKey& room,
                                        map::ExitArgs args) {
  const auto it = std::ranges::find(rooms, room.room_number, &map::RoomWithDetails::room_number);
  return exit_in(it == rooms.end() ? nullptr : &*it, room, std::move(args));
}

CloudResult<map::Exit> create_room_exit(std::vector<map::RoomWithDetails>& rooms, RoomIndex& index,
                                        const map::RoomKey& room, map::ExitArgs args) {
  return exit_in(index.find(rooms, room.room_number), room, std::move(args));
}

void apply_exit_updates(map::Exit& exit, map::ExitUpdates updates) {
  // Judged by what the patch carries, not by comparing destinations: setting the same room again
  // counts as new, while a patch of to_direction alone does not.
  const bool new_destination = updates.clear_to || updates.to_area_id || updates.to_room_number;
  updates.apply_to(exit);
  if (new_destination) {
    exit.to_unknown = false;
    exit.to_area_token.reset();
  }
}

void delete_area_property(map::AreaWithDetails& area, std::string_view name) {
  std::erase_if(area.properties, [&](const map::Property& p) { return p.name == name; });
}

map::RoomWithDetails* find_room(map::AreaWithDetails& area, map::RoomNumber number) {
  const auto it = std::ranges::find(area.rooms, number, &map::RoomWithDetails::room_number);
  return it == area.rooms.end() ? nullptr : &*it;
}

CloudStatus set_room_property(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view name,
                              std::string_view value) {
  map::RoomWithDetails* r = find_room(area, room.room_number);
  if (r == nullptr) return room_not_found(room);
  upsert_property(r->properties, name, value);
  return {};
}

CloudStatus delete_room_property(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view name) {
  map::RoomWithDetails* r = find_room(area, room.room_number);
  if (r == nullptr) return room_not_found(room);
  std::erase_if(r->properties, [&](const map::Property& p) { return p.name == name; });
  return {};
}

CloudStatus add_room_tag(map::AreaWithDetails& area, const map::RoomKey& room, std::string tag) {
  map::RoomWithDetails* r = find_room(area, room.room_number);
  if (r == nullptr) return room_not_found(room);
  r->tags.insert(std::move(tag));
  return {};
}

CloudStatus remove_room_tag(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view tag) {
  map::RoomWithDetails* r = find_room(area, room.room_number);
  if (r == nullptr) return room_not_found(room);
  // Taking off a tag the room does not have still succeeds.
  if (const auto it = r->tags.find(tag); it != r->tags.end()) r->tags.erase(it);
  return {};
}

CloudStatus update_exit(map::AreaWithDetails& area, const boost::uuids::uuid& exit, map::ExitUpdates updates) {
  for (map::RoomWithDetails& room : area.rooms) {
    if (map::Exit* e = first_with_id(room.exits, exit)) {
      // Moving the patch inside the loop is sound because the function returns right after: it is
      // used for one exit at most.
      apply_exit_updates(*e, std::move(updates));
      return {};
    }
  }
  return CloudError::ExitNotFound{exit};
}

// Looks through every room and does not stop at the first match, so an id held by several rooms
// goes from all of them.
void delete_exit(map::AreaWithDetails& area, const boost::uuids::uuid& exit) {
  for (map::RoomWithDetails& room : area.rooms) {
    std::erase_if(room.exits, [&](const map::Exit& e) { return e.id == exit; });
  }
}

// The id is made here, so the caller learns it only from the returned copy. An absent background
// colour is stored as empty text and an absent secret mark as false.
map::Label create_label(map::AreaWithDetails& area, map::LabelArgs args) {
  map::Label label;
  label.id = random_uuid();
  label.level = args.level;
  label.x = args.x;
  label.y = args.y;
  label.width = args.width;
  label.height = args.height;
  label.horizontal_alignment = args.horizontal_alignment;
  label.vertical_alignment = args.vertical_alignment;
  label.text = std::move(args.text);
  label.color = std::move(args.color);
  label.background_color = std::move(args.background_color).value_or("");
  label.font_size = args.font_size;
  label.font_weight = args.font_weight;
  label.is_secret = args.is_secret.value_or(false);
  area.labels.push_back(label);
  return label;
}

CloudStatus update_label(map::AreaWithDetails& area, const boost::uuids::uuid& label, map::LabelUpdates updates) {
  map::Label* l = first_with_id(area.labels, label);
  // Tested before the patch is moved from, and the patched value then replaces the label where it
  // stands, so stored order is unchanged.
  if (l == nullptr) return CloudError::LabelNotFound{label};
  *l = std::move(updates).apply(*l);
  return {};
}

void delete_label(map::AreaWithDetails& area, const boost::uuids::uuid& label) {
  std::erase_if(area.labels, [&](const map::Label& l) { return l.id == label; });
}

map::Shape create_shape(map::AreaWithDetails& area, map::ShapeArgs args) {
  map::Shape shape;
  shape.id = random_uuid();
  shape.level = args.level;
  shape.x = args.x;
  shape.y = args.y;
  shape.width = args.width;
  shape.height = args.height;
  shape.background_color = std::move(args.background_color);
  shape.stroke_color = std::move(args.stroke_color);
  shape.shape_type = args.shape_type;
  shape.border_radius = args.border_radius;
  // A shape made without a stroke width gets 1.0, so the stored record always has a number here.
  shape.stroke_width = args.stroke_width.value_or(1.0F);
  shape.is_secret = args.is_secret.value_or(false);
  area.shapes.push_back(shape);
  return shape;
}

CloudStatus update_shape(map::AreaWithDetails& area, const boost::uuids::uuid& shape, map::ShapeUpdates updates) {
  map::Shape* s = first_with_id(area.shapes, shape);
  if (s == nullptr) return CloudError::ShapeNotFound{shape};
  *s = std::move(updates).apply(*s);
  return {};
}

void delete_shape(map::AreaWithDetails& area, const boost::uuids::uuid& shape) {
  std::erase_if(area.shapes, [&](const map::Shape& s) { return s.id == shape; });
}

}  // namespace korvel::backends::area_edits
