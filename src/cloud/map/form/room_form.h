/*
 * Ties each record to its keys: a form's kFields table gives a key a position, and read_field
 * stores the value for that position into the matching member. Nothing but the number links the
 * table and the switch, so they must change together. Values arrive as a template parameter, which
 * lets one body serve JSON text, parsed JSON and script values through the overloads in
 * value_reading.h. Writing goes the other way, sending keys in table order to a sink, while small
 * helpers carry the rules for lists, tags and external ids.
 */
#pragma once

// The JSON and script forms of Property, RoomWithDetails and Room.

#include <array>
#include <string_view>

#include "cloud/map/external_id.h"
#include "cloud/map/form/exit_form.h"
#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"
#include "cloud/map/room.h"

namespace korvel::map::form {

struct PropertyForm {
  using Record = Property;
  // write_text in map_json.cc cuts this after its first space to get the bare name, so it stays
  // one word, a space and the name.
  static constexpr std::string_view kStruct = "struct Property";
  static constexpr std::string_view kLength = "struct Property with 3 elements";
  static constexpr std::array<FieldInfo, 3> kFields{{
      {"name", Presence::Required},
      {"value", Presence::Required},
      {"is_secret", Presence::Defaulted},
  }};

  template <class V>
  static Status read_field(Property& p, std::size_t index, V&& v) {
    // An index without a case stores nothing and still returns success, so a key added to kFields
    // needs its case here or its value is lost without an error.
    switch (index) {
      case 0: return store(p.name, read_string(v));
      case 1: return store(p.value, read_string(v));
      case 2: return store(p.is_secret, read_bool(v));
    }
    return {};
  }

  template <class Sink>
  static void write(Sink& out, const Property& p) {
    out.begin_object();
    out.key("name");
    out.string(p.name);
    out.key("value");
    out.string(p.value);
    out.key("is_secret");
    out.boolean(p.is_secret);
    out.end_object();
  }
};

// An empty list still writes an empty array, so the key sent before it is always followed by a
// value.
template <class Form, class Sink>
void write_list(Sink& out, const std::vector<typename Form::Record>& list) {
  out.begin_array();
  for (const auto& record : list) Form::write(out, record);
  out.end_array();
}

// The empty text is no external id (external_id.h).
template <class V>
Status store_external_id(std::optional<std::string>& field, V&& v) {
  auto st = store_optional(field, v, as_string);
  // The result replaces the whole optional, so a text that is no id ends as an unset field. The
  // step is skipped when the read failed or stored no text.
  if (st && field) field = external_id_from_text(std::move(*field));
  return st;
}

// A tag's node in its set (the set is handed on, not copied).
inline constexpr std::uint64_t kTagCost = sizeof(std::string) + 48;

// Each tag once; the set keeps them in byte order whatever the input's order.
template <class V>
Status store_tags(TagSet& tags, V&& v) {
  // Earlier contents go first, so the set ends with this input's tags alone; after a failure it
  // holds those read so far.
  tags.clear();
  return read_sequence(v, [&](auto&& element) -> Status {
    auto tag = read_string(element);
    if (!tag) return std::unexpected(std::move(tag.error()));
    // A repeated tag is accepted without charge, since it adds no node: reading a, b, a leaves two
    // tags and charges kTagCost twice.
    if (!tags.insert(std::move(*tag)).second) return {};
    return charge(element, kTagCost);
  });
}

struct RoomForm {
  using Record = RoomWithDetails;
  static constexpr std::string_view kStruct = "struct RoomWithDetails";
  static constexpr std::string_view kLength = "struct RoomWithDetails with 12 elements";
  static constexpr std::array<FieldInfo, 12> kFields{{
      {"room_number", Presence::Required},
      {"title", Presence::Required},
      {"description", Presence::Required},
      {"level", Presence::Required},
      {"x", Presence::Required},
      {"y", Presence::Required},
      {"color", Presence::Required},
      {"properties", Presence::Required},
      {"exits", Presence::Required},
      {"tags", Presence::Defaulted},
      {"is_secret", Presence::Defaulted},
      {"external_id", Presence::OptionalTrailing},
  }};

  template <class V>
  static Status read_field(RoomWithDetails& r, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(r.room_number, read_i32(v));
      case 1: return store(r.title, read_string(v));
      case 2: return store(r.description, read_string(v));
      case 3: return store(r.level, read_i32(v));
      case 4: return store(r.x, read_f32(v));
      case 5: return store(r.y, read_f32(v));
      case 6: return store(r.color, read_string(v));
      case 7: return store_list<PropertyForm>(r.properties, v);
      case 8: return store_list<ExitForm>(r.exits, v);
      case 9: return store_tags(r.tags, v);
      case 10: return store(r.is_secret, read_bool(v));
      case 11: return store_external_id(r.external_id, v);
    }
    return {};
  }

  template <class Sink>
  static void write(Sink& out, const RoomWithDetails& r) {
    out.begin_object();
    out.key("room_number");
    out.integer(r.room_number);
    out.key("title");
    out.string(r.title);
    out.key("description");
    out.string(r.description);
    out.key("level");
    out.integer(r.level);
    out.key("x");
    out.float32(r.x);
    out.key("y");
    out.float32(r.y);
    out.key("color");
    out.string(r.color);
    out.key("properties");
    write_list<PropertyForm>(out, r.properties);
    out.key("exits");
    write_list<ExitForm>(out, r.exits);
    out.key("tags");
    out.begin_array();
    // The set's own order decides the order written, so rooms given the same tags in different
    // orders are written alike.
    for (const std::string& tag : r.tags) out.string(tag);
    out.end_array();
    out.key("is_secret");
    out.boolean(r.is_secret);
    // An unset id leaves the key out instead of writing null; the other eleven keys are written
    // whatever they hold.
    if (r.external_id) {
      out.key("external_id");
      out.string(*r.external_id);
    }
    out.end_object();
  }
};

// Only read, from the cloud service's answer to a room update.
struct PlainRoomForm {
  using Record = Room;
  static constexpr std::string_view kStruct = "struct Room";
  static constexpr std::string_view kLength = "struct Room with 11 elements";
  static constexpr std::array<FieldInfo, 11> kFields{{
      {"area_id", Presence::Required},
      {"room_number", Presence::Required},
      {"title", Presence::Required},
      {"description", Presence::Required},
      {"level", Presence::Required},
      {"x", Presence::Required},
      {"y", Presence::Required},
      {"color", Presence::Required},
      {"created_at", Presence::Required},
      {"is_secret", Presence::Defaulted},
      {"external_id", Presence::OptionalTrailing},
  }};

  // area_id comes first here, so positions differ from RoomForm's: color is 7 here and 6 there.
  // Cases cannot be copied between the two switches unchanged.
  template <class V>
  static Status read_field(Room& r, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store(r.area_id, read_area_id(v));
      case 1: return store(r.room_number, read_i32(v));
      case 2: return store(r.title, read_string(v));
      case 3: return store(r.description, read_string(v));
      case 4: return store(r.level, read_i32(v));
      case 5: return store(r.x, read_f32(v));
      case 6: return store(r.y, read_f32(v));
      case 7: return store(r.color, read_string(v));
      case 8: return store(r.created_at, read_time(v));
      case 9: return store(r.is_secret, read_bool(v));
      case 10: return store_external_id(r.external_id, v);
    }
    return {};
  }
};

}  // namespace korvel::map::form
