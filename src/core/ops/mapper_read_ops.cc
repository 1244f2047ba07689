// Reads through area and room handles: every answer comes from the snapshot
// the handle holds, so a handle never sees later edits. Only the area list
// and the area lookup load the current atlas, once the session's first load
// of its maps has brought the areas they name.

#include "cloud/map/variants.h"
#include "cloud/mapper/optional_text.h"
#include "cloud/mapper/tags.h"
#include "core/ops/mapper_bodies.h"

namespace korvel::ops {
namespace {

using script::js_runtime::v8_text_or_empty;

// Turns map data into V8 values. An area handle is made from the current atlas and a room handle
// from an area handle; the getters then read through the pointers these hold, without asking the
// mapper again. Exits, labels and shapes are copied into new plain objects by RecordBuilder, and
// lists go through array_of, which converts item by item. An absent optional field becomes null,
// whereas an absent property becomes undefined.
v8::Local<v8::Value> text_value(v8::Isolate* isolate, std::string_view text) { return v8_text_or_empty(isolate, text); }

// Absent and empty stay apart: no value gives null, while a stored empty string gives "".
v8::Local<v8::Value> optional_text(v8::Isolate* isolate, const std::optional<std::string>& text) {
  if (!text) return v8::Null(isolate);
  return text_value(isolate, *text);
}

// The same rule for the mapper's own optional string type, so the record code can use one name for
// either.
v8::Local<v8::Value> optional_text(v8::Isolate* isolate, const mapper::OptionalText& text) {
  if (!text) return v8::Null(isolate);
  return text_value(isolate, *text);
}

// Undefined, not null, marks a property that isn't set; a script testing with === must not mix the
// two up.
v8::Local<v8::Value> property_value(v8::Isolate* isolate, std::optional<std::string_view> value) {
  if (!value) return v8::Undefined(isolate);
  return text_value(isolate, *value);
}

// A plain object with its keys in this order; data properties, so no setter
// a script put on Object.prototype runs.
class RecordBuilder {
 public:
  // Takes the context that is current at construction. The builder keeps V8 locals, so it must
  // stay on the stack within the handle scope it was made in.
  explicit RecordBuilder(v8::Isolate* isolate)
      : isolate_(isolate), context_(isolate->GetCurrentContext()), object_(v8::Object::New(isolate)) {}
  RecordBuilder& add(const char* key, v8::Local<v8::Value> value) {
    // The object is new and ordinary, so defining a property on it isn't expected to fail;
    // FromMaybe only unwraps the result, which is then ignored.
    object_->CreateDataProperty(context_, v8_text_or_empty(isolate_, key), value).FromMaybe(false);
    return *this;
  }
  RecordBuilder& number(const char* key, double value) { return add(key, v8::Number::New(isolate_, value)); }
  RecordBuilder& integer(const char* key, std::int32_t value) { return add(key, v8::Integer::New(isolate_, value)); }
  RecordBuilder& text(const char* key, std::string_view value) { return add(key, text_value(isolate_, value)); }
  RecordBuilder& boolean(const char* key, bool value) { return add(key, v8::Boolean::New(isolate_, value)); }
  // Hands out the object itself, not a copy, so a later add() would still show up in it.
  v8::Local<v8::Object> done() const { return object_; }

 private:
  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> object_;
};

// The exit's own area and room come from the caller, which reads them from the room handle, while
// the far end comes from the cached exit.
v8::Local<v8::Value> exit_record(v8::Isolate* isolate, const map::AreaId& area, map::RoomNumber room,
                                 const mapper::ExitCache& e) {
  RecordBuilder r(isolate);
  // The three to_ fields are tested one by one, so an exit with a target area but no room number
  // gives that area's id pair and a null to_room_number. The arms of each ?: are brought to
  // Local<Value> because v8::Null has a narrower type.
  r.add("id", id_pair_value(isolate, e.id))
      .text("from_direction", map::variant_name(e.from_direction))
      .add("from_area_id", id_pair_value(isolate, area.value))
      .integer("from_room_number", room)
      .add("to_direction", e.to_direction ? text_value(isolate, map::variant_name(*e.to_direction))
                                          : v8::Local<v8::Value>(v8::Null(isolate)))
      .add("to_area_id", e.to_area_id ? id_pair_value(isolate, e.to_area_id->value)
                                      : v8::Local<v8::Value>(v8::Null(isolate)))
      .add("to_room_number", e.to_room_number ? v8::Local<v8::Value>(v8::Integer::New(isolate, *e.to_room_number))
                                              : v8::Local<v8::Value>(v8::Null(isolate)))
      .boolean("is_hidden", e.is_hidden)
      .boolean("is_closed", e.is_closed)
      .boolean("is_locked", e.is_locked)
      .number("weight", e.weight)
      .add("command", optional_text(isolate, e.command))
      .text("style", map::variant_name(e.style))
      .add("color", optional_text(isolate, e.color));
  return r.done();
}

v8::Local<v8::Value> label_record(v8::Isolate* isolate, const map::Label& l) {
  RecordBuilder r(isolate);
  r.add("id", id_pair_value(isolate, l.id))
      .integer("level", l.level)
      .number("x", l.x)
      .number("y", l.y)
      .number("width", l.width)
      .number("height", l.height)
      .text("horizontal_alignment", map::variant_name(l.horizontal_alignment))
      .text("vertical_alignment", map::variant_name(l.vertical_alignment))
      .text("text", l.text)
      .text("color", l.color)
      .text("background_color", l.background_color)
      .integer("font_size", l.font_size)
      .integer("font_weight", l.font_weight);
  return r.done();
}

// Unlike a label's colors, which are written as plain text, a shape's background and stroke colors
// are optional and become null when absent.
v8::Local<v8::Value> shape_record(v8::Isolate* isolate, const map::Shape& s) {
  RecordBuilder r(isolate);
  r.add("id", id_pair_value(isolate, s.id))
      .integer("level", s.level)
      .number("x", s.x)
      .number("y", s.y)
      .number("width", s.width)
      .number("height", s.height)
      .add("background_color", optional_text(isolate, s.background_color))
      .add("stroke_color", optional_text(isolate, s.stroke_color))
      .text("shape_type", map::variant_name(s.shape_type))
      .number("border_radius", s.border_radius)
      .number("stroke_width", s.stroke_width);
  return r.done();
}

// Calls make once for each item, in the list's order. The list needs size() and iteration, and
// what make returns must convert to Local<Value>.
template <class List, class Make>
v8::Local<v8::Value> array_of(v8::Isolate* isolate, const List& list, Make&& make) {
  std::vector<v8::Local<v8::Value>> out;
  out.reserve(list.size());
  for (const auto& item : list) out.push_back(make(item));
  return v8::Array::New(isolate, out.data(), out.size());
}

}  // namespace

// An area missing from the atlas is an error here, while a missing room in get_area_room_by_number
// is just null. The handle takes over the area pointer and so does not need the atlas to stay
// alive.
MapValue area_handle_value(v8::Isolate* isolate, const mapper::AtlasCache& atlas, const map::AreaId& area) {
  mapper::AreaPtr cache = atlas.get_area(area);
  if (!cache) return std::unexpected(OpError::error(std::string(kAreaNotFound)));
  return mapper_state(isolate).wrap(isolate, AreaHandle{std::move(cache)});
}

MapValue list_area_ids(OpCall& call) {
  auto* isolate = call.isolate;
  // A session without a map answers an empty list before loaded_mapper is asked, which the two
  // room listings by title also do.
  if (!mapper_state(isolate).map()) return v8::Array::New(isolate, 0);
  auto mapper = loaded_mapper(isolate, nullptr);
  if (!mapper) return std::unexpected(std::move(mapper.error()));
  // The pointer is kept in a local for the whole loop, since the loop walks a container that
  // belongs to this atlas.
  const mapper::AtlasPtr atlas = (*mapper)->get_current_atlas();
  std::vector<v8::Local<v8::Value>> ids;
  for (const auto& [id, slot] : atlas->areas()) {
    // Excluded areas are left out, so the list can be shorter than the atlas.
    if (!atlas->area_is_excluded(id)) ids.push_back(id_pair_value(isolate, id.value));
  }
  return v8::Array::New(isolate, ids.data(), ids.size());
}

MapValue get_area_by_id(OpCall& call, map::AreaId area) {
  // Names just the one area, so the look-up need not wait for the others as list_area_ids does.
  auto mapper = loaded_mapper(call.isolate, &area);
  if (!mapper) return std::unexpected(std::move(mapper.error()));
  return area_handle_value(call.isolate, *(*mapper)->get_current_atlas(), area);
}

// Asks the live mapper by area id instead of reading the handle's snapshot, and answers false when
// the session has no map.
bool get_area_is_ephemeral(OpCall& call, const AreaHandle* area) {
  const auto& map = mapper_state(call.isolate).map();
  return map && map->mapper.is_ephemeral(area->area->id());
}

v8::Local<v8::Value> get_room_external_id(OpCall& call, const RoomHandle* room) {
  return optional_text(call.isolate, room->room->external_id);
}

v8::Local<v8::Value> get_area_name(OpCall& call, const AreaHandle* area) {
  return text_value(call.isolate, area->area->name());
}

v8::Local<v8::Value> get_area_id(OpCall& call, const AreaHandle* area) {
  // Uses the id pair kept by the mapper state, where get_room_area_id goes through id_pair_value
  // instead.
  return mapper_state(call.isolate).own_id_pair(call.isolate, area->area->id().value);
}

v8::Local<v8::Value> list_area_room_numbers(OpCall& call, const AreaHandle* area) {
  return array_of(call.isolate, area->area->room_list(),
                  [&](const mapper::RoomPtr& r) { return v8::Integer::New(call.isolate, r->room_number); });
}

v8::Local<v8::Value> get_area_room_by_number(OpCall& call, const AreaHandle* area, std::int32_t number) {
  mapper::RoomPtr room = area->area->get_room(number);
  if (!room) return v8::Null(call.isolate);
  // The room handle carries the area too, because get_room_area_id and get_room_exits take the
  // area id from there. The area pointer is copied, since the area handle goes on using its own.
  return mapper_state(call.isolate).wrap(call.isolate, RoomHandle{area->area, std::move(room)});
}

v8::Local<v8::Value> get_area_property(OpCall& call, const AreaHandle* area, const std::string& key) {
  return property_value(call.isolate, area->area->get_property(key));
}

// One more than the highest number in the snapshot: 41 gives 42. It reserves nothing, so asking
// twice through one handle gives the same number, and create_room gets its number from the mapper
// instead. The sum is done unsigned because signed overflow is undefined; the largest int32 wraps
// to the smallest.
std::int32_t get_area_next_room_number(OpCall&, const AreaHandle* area) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(area->area->max_room_number()) + 1U);
}

v8::Local<v8::Value> get_room_area_id(OpCall& call, const RoomHandle* room) {
  return id_pair_value(call.isolate, room->area->id().value);
}

std::int32_t get_room_number(OpCall&, const RoomHandle* room) { return room->room->room_number; }

v8::Local<v8::Value> get_room_title(OpCall& call, const RoomHandle* room) {
  return text_value(call.isolate, room->room->title);
}

v8::Local<v8::Value> get_room_description(OpCall& call, const RoomHandle* room) {
  return text_value(call.isolate, room->room->description);
}

std::int32_t get_room_level(OpCall&, const RoomHandle* room) { return room->room->level; }
double get_room_x(OpCall&, const RoomHandle* room) { return room->room->x; }
double get_room_y(OpCall&, const RoomHandle* room) { return room->room->y; }

v8::Local<v8::Value> get_room_color(OpCall& call, const RoomHandle* room) {
  return text_value(call.isolate, room->room->color);
}

v8::Local<v8::Value> get_room_property(OpCall& call, const RoomHandle* room, const std::string& key) {
  return property_value(call.isolate, room->room->get_property(key));
}

v8::Local<v8::Value> get_room_tags(OpCall& call, const RoomHandle* room) {
  return array_of(call.isolate, room->room->tags, [&](const std::string& t) { return text_value(call.isolate, t); });
}

bool has_tag(OpCall&, const RoomHandle* room, const std::string& tag) { return room->room->has_tag(tag); }

// No exit is filtered out: hidden, closed and locked ones are listed as well, and the script tells
// them apart by the flags in the record.
v8::Local<v8::Value> get_room_exits(OpCall& call, const RoomHandle* room) {
  const map::AreaId& area = room->area->id();
  return array_of(call.isolate, room->room->exits, [&](const mapper::ExitCache& e) {
    return exit_record(call.isolate, area, room->room->room_number, e);
  });
}

// Builds new records on each call, so a script that changes one alters neither the map nor the
// next answer; lasting changes go through set_label.
v8::Local<v8::Value> get_area_labels(OpCall& call, const AreaHandle* area) {
  return array_of(call.isolate, area->area->labels(), [&](const map::Label& l) { return label_record(call.isolate, l); });
}

v8::Local<v8::Value> get_area_shapes(OpCall& call, const AreaHandle* area) {
  return array_of(call.isolate, area->area->shapes(), [&](const map::Shape& s) { return shape_record(call.isolate, s); });
}

}  // namespace korvel::ops
