#pragma once

// Edits of a whole area record in memory, shared by the session-only and the
// local back-end so that their edits behave alike. Plain code without locks
// or files: the caller holds the record, raises `rev` after an edit that
// succeeded and stores the result. The record's own `id` is never read; the
// caller passes the area id where one is needed.
//
// A room is the first of `rooms` with its number (numbers may repeat); an
// exit, label or shape the first with its id, in stored order. Removals take
// every match and keep the order of the rest.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/map/area_document.h"
#include "cloud/map/creation_args.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/room_key.h"

namespace korvel::backends::area_edits {

using cloud::api::CloudResult;
using cloud::api::CloudStatus;

// The first room of each number, by position in `rooms`, for an area edited
// many times over. Valid while the edits made since it last looked only
// append rooms or change rooms where they stand; `forget` it after any other.
class RoomIndex {
 public:
  map::RoomWithDetails* find(std::vector<map::RoomWithDetails>& rooms, map::RoomNumber number);
  void forget();

 private:
  std::unordered_map<map::RoomNumber, std::size_t> first_;
  // Rooms [0, seen_) are in first_.
  std::size_t seen_ = 0;
};

// Makes each room number name one room: a later room of a number seen
// before goes into the first, which keeps its own fields and gains the
// exits (by id), tags and properties (by name) it lacked. The number of
// rooms merged away.
std::size_t merge_repeated_rooms(map::AreaWithDetails& area);

// Removes every room of the number, then clears the destination of every
// exit of the area that led to it (also when no room had the number).
void delete_room(map::AreaWithDetails& area, const map::AreaId& area_id, map::RoomNumber number);
// Patches the room, or appends a new one made from the patch; the answer
// carries the time of the call as its creation time.
map::Room upsert_room(map::AreaWithDetails& area, const map::AreaId& area_id, map::RoomNumber number,
                      const map::RoomUpdates& updates);
// The same, finding the room through `index`.
map::Room upsert_room(map::AreaWithDetails& area, RoomIndex& index, const map::AreaId& area_id,
                      map::RoomNumber number, const map::RoomUpdates& updates);
void apply_room_updates(map::RoomWithDetails& room, const map::RoomUpdates& updates);
// Names compare byte for byte; an existing property keeps its secret mark,
// a new one is not secret.
void upsert_property(std::vector<map::Property>& properties, std::string_view name, std::string_view value);
CloudResult<map::Exit> create_room_exit(std::vector<map::RoomWithDetails>& rooms, const map::RoomKey& room,
                                        map::ExitArgs args);
CloudResult<map::Exit> create_room_exit(std::vector<map::RoomWithDetails>& rooms, RoomIndex& index,
                                        const map::RoomKey& room, map::ExitArgs args);
// A new destination (or none) also ends the exit's lead into an unknown
// map, as the mapper's own caches have it.
void apply_exit_updates(map::Exit& exit, map::ExitUpdates updates);

// The steps of the storage operations of the same names.
void delete_area_property(map::AreaWithDetails& area, std::string_view name);
map::RoomWithDetails* find_room(map::AreaWithDetails& area, map::RoomNumber number);
CloudStatus set_room_property(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view name,
                              std::string_view value);
CloudStatus delete_room_property(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view name);
// `tag` comes normalised (map::normalize_tag).
CloudStatus add_room_tag(map::AreaWithDetails& area, const map::RoomKey& room, std::string tag);
CloudStatus remove_room_tag(map::AreaWithDetails& area, const map::RoomKey& room, std::string_view tag);
CloudStatus update_exit(map::AreaWithDetails& area, const boost::uuids::uuid& exit, map::ExitUpdates updates);
void delete_exit(map::AreaWithDetails& area, const boost::uuids::uuid& exit);
map::Label create_label(map::AreaWithDetails& area, map::LabelArgs args);
CloudStatus update_label(map::AreaWithDetails& area, const boost::uuids::uuid& label, map::LabelUpdates updates);
void delete_label(map::AreaWithDetails& area, const boost::uuids::uuid& label);
map::Shape create_shape(map::AreaWithDetails& area, map::ShapeArgs args);
CloudStatus update_shape(map::AreaWithDetails& area, const boost::uuids::uuid& shape, map::ShapeUpdates updates);
void delete_shape(map::AreaWithDetails& area, const boost::uuids::uuid& shape);

}  // namespace korvel::backends::area_edits
