/*
 * Declares what the op table calls once the readers in mapper_args.h have converted a script's
 * arguments, so the bodies work on C++ values. Reads through handles borrow an AreaHandle or
 * RoomHandle, while edits name their target by area id plus a room number or UUID. The return type
 * shows how failure travels: a MapValue holds a value or an OpError, a plain value leaves no place
 * for an error, and the creations, export, import and flush reject their promise.
 */
#pragma once

// The bodies of the `korvel_mapper` ops, by family: reads through handles
// (mapper_read_ops.cc), edits (mapper_edit_ops.cc), searches
// (mapper_search_ops.cc) and the ops that wait on storage
// (mapper_async_ops.cc, mapper_transfer_ops.cc). Their rows, in registration
// order, are in mapper_ops.cc. A synchronous op with nothing to return
// answers null.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <v8.h>

#include "core/ops/mapper_args.h"
#include "core/ops/op_table.h"

namespace korvel::ops {

using MapValue = OpResult<v8::Local<v8::Value>>;

// ---- reads (mapper_read_ops.cc) ----
MapValue list_area_ids(OpCall& call);
// Starts from an id, not a handle, and so returns a MapValue that can carry an error, unlike the
// handle reads below.
MapValue get_area_by_id(OpCall& call, map::AreaId area);
// The handle is borrowed for the call. AreaArg has converted it beforehand, and a value it can't
// read throws to the script before the body is reached.
bool get_area_is_ephemeral(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> get_room_external_id(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_area_name(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> get_area_id(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> list_area_room_numbers(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> get_area_room_by_number(OpCall& call, const AreaHandle* area, std::int32_t number);
v8::Local<v8::Value> get_area_property(OpCall& call, const AreaHandle* area, const std::string& key);
std::int32_t get_area_next_room_number(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> get_room_area_id(OpCall& call, const RoomHandle* room);
std::int32_t get_room_number(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_room_title(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_room_description(OpCall& call, const RoomHandle* room);
std::int32_t get_room_level(OpCall& call, const RoomHandle* room);
double get_room_x(OpCall& call, const RoomHandle* room);
double get_room_y(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_room_color(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_room_property(OpCall& call, const RoomHandle* room, const std::string& key);
v8::Local<v8::Value> get_room_tags(OpCall& call, const RoomHandle* room);
bool has_tag(OpCall& call, const RoomHandle* room, const std::string& tag);
v8::Local<v8::Value> get_room_exits(OpCall& call, const RoomHandle* room);
v8::Local<v8::Value> get_area_labels(OpCall& call, const AreaHandle* area);
v8::Local<v8::Value> get_area_shapes(OpCall& call, const AreaHandle* area);

// An area handle on the atlas's current cache of `area`, or AreaNotFound.
MapValue area_handle_value(v8::Isolate* isolate, const mapper::AtlasCache& atlas, const map::AreaId& area);

// ---- edits (mapper_edit_ops.cc) ----
MapValue rename_area(OpCall& call, map::AreaId area, std::string&& name);
MapValue delete_area(OpCall& call, map::AreaId area);
// Answers directly, unlike the area, exit, label and shape creations, which answer a promise. It
// takes the same RoomUpdates as update_room, so a new room may be described by only some of its
// fields.
MapValue create_room(OpCall& call, map::AreaId area, map::RoomUpdates&& fields);
MapValue update_room(OpCall& call, map::AreaId area, std::int32_t room, map::RoomUpdates&& fields);
// The batch is a list of pairs, not a map, so the script's order and a room number given twice
// both reach the body.
MapValue update_rooms(OpCall& call, map::AreaId area, std::vector<std::pair<map::RoomNumber, map::RoomUpdates>>&& rooms);
MapValue set_room_title(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value);
MapValue set_room_description(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value);
MapValue set_room_color(OpCall& call, map::AreaId area, std::int32_t room, std::string&& value);
MapValue set_room_level(OpCall& call, map::AreaId area, std::int32_t room, std::int32_t value);
// The value arrives in single precision, though get_room_x answers a double: a script that passes
// 0.1 hands over about 0.10000000149.
MapValue set_room_x(OpCall& call, map::AreaId area, std::int32_t room, float value);
MapValue set_room_y(OpCall& call, map::AreaId area, std::int32_t room, float value);
MapValue set_room_property(OpCall& call, map::AreaId area, std::int32_t room, std::string&& name, std::string&& value);
MapValue set_area_property(OpCall& call, map::AreaId area, std::string&& name, std::string&& value);
MapValue add_room_tag(OpCall& call, map::AreaId area, std::int32_t room, std::string&& tag);
MapValue remove_room_tag(OpCall& call, map::AreaId area, std::int32_t room, std::string&& tag);
MapValue delete_room(OpCall& call, map::AreaId area, std::int32_t room);
MapValue set_room_external_id(OpCall& call, map::AreaId area, std::int32_t room, std::string&& id);
// Takes no area, so the external id is the only key for the search.
MapValue find_room_by_external_id(OpCall& call, const std::string& id);
MapValue rescue_room_by_external_id(OpCall& call, const std::string& id);
// Changes an exit that already has a UUID; create_room_exit is what makes one and gives its id.
// The colour can be part of ExitUpdates, whereas creation has to carry it beside the arguments in
// ExitCreation.
MapValue set_room_exit(OpCall& call, map::AreaId area, std::int32_t room, boost::uuids::uuid exit,
                       map::ExitUpdates&& fields);
MapValue delete_room_exit(OpCall& call, map::AreaId area, std::int32_t room, boost::uuids::uuid exit);
// Labels and shapes belong to an area, not a room, so the area id and their own UUID are enough to
// name them.
MapValue set_label(OpCall& call, map::AreaId area, boost::uuids::uuid label, map::LabelUpdates&& fields);
MapValue delete_label(OpCall& call, map::AreaId area, boost::uuids::uuid label);
MapValue set_shape(OpCall& call, map::AreaId area, boost::uuids::uuid shape, map::ShapeUpdates&& fields);
MapValue delete_shape(OpCall& call, map::AreaId area, boost::uuids::uuid shape);

// A result pair: [area id pair, room number].
v8::Local<v8::Value> room_pair(v8::Isolate* isolate, const map::RoomKey& key);

// ---- searches (mapper_search_ops.cc) ----
MapValue get_path_between_rooms(OpCall& call, map::AreaId from_area, std::int32_t from_room, map::AreaId to_area,
                                std::int32_t to_room);
MapValue find_nearest_room_with_tags(OpCall& call, map::AreaId area, std::int32_t room,
                                     std::vector<std::string>&& all, std::vector<std::string>&& none);
// The goal is a whole area, so the one room number belongs to the starting point.
MapValue find_nearest_room_in_area(OpCall& call, map::AreaId area, std::int32_t room, map::AreaId target);
MapValue list_rooms_by_title_and_description(OpCall& call, std::string&& title, std::string&& description);
// DirectionSet turns the script's array of direction names into this set, so the order of the
// names carries no meaning.
MapValue list_rooms_by_title_description_and_visible_exits(OpCall& call, std::string&& title,
                                                           std::string&& description, mapper::ExitBitfield exits);

// ---- creations, export and import: each answers a promise ----
v8::Local<v8::Value> create_area(OpCall& call, std::string&& name, bool ephemeral);
// Resolves with the exit's id pair once storage has created it. A colour is applied as a separate
// edit just before that, and the promise doesn't report how that edit fares.
v8::Local<v8::Value> create_room_exit(OpCall& call, map::AreaId area, std::int32_t room, ExitCreation&& exit);
v8::Local<v8::Value> create_label(OpCall& call, map::AreaId area, map::LabelArgs&& label);
v8::Local<v8::Value> create_shape(OpCall& call, map::AreaId area, map::ShapeArgs&& shape);
// Needs MapperRead, where the other promise ops, flush included, need MapperWrite. It rejects if
// the area isn't in the current atlas or its access record forbids copying.
v8::Local<v8::Value> export_area(OpCall& call, map::AreaId area);
// Resolves with an array of id pairs, which is empty for an empty input.
v8::Local<v8::Value> import_areas(OpCall& call, std::vector<map::AreaWithDetails>&& areas);
// Settles once the storage keeps every edit made before it.
v8::Local<v8::Value> flush(OpCall& call);

}  // namespace korvel::ops
