#pragma once

// The JSON and script forms of LinkedAreaInfo and of the whole-area
// document. A document has no positional form, and its area's keys stand
// at its own top level: the document's six keys are read as they come, the
// area's keys are set aside and read as an Area once the object has ended,
// so a fault of the document's own keys is reported before one of the
// area's.

#include <array>
#include <string_view>

#include "cloud/map/area_document.h"
#include "cloud/map/form/area_form.h"
#include "cloud/map/form/decoration_form.h"
#include "cloud/map/form/record_reader.h"
#include "cloud/map/form/record_writer.h"
#include "cloud/map/form/room_form.h"

namespace korvel::map::form {

struct LinkedAreaForm {
  using Record = LinkedAreaInfo;
  static constexpr std::string_view kStruct = "struct LinkedAreaInfo";
  static constexpr std::string_view kLength = "struct LinkedAreaInfo with 4 elements";
  static constexpr std::array<FieldInfo, 4> kFields{{
      {"to_area_id", Presence::OptionalTrailing},
      {"name", Presence::OptionalTrailing},
      {"to_area_token", Presence::OptionalTrailing},
      {"visible", Presence::Required},
  }};

  template <class V>
  static Status read_field(LinkedAreaInfo& l, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store_optional(l.to_area_id, v, as_area_id);
      case 1: return store_optional(l.name, v, as_string);
      case 2: return store_optional(l.to_area_token, v, as_string);
      case 3: return store(l.visible, read_bool(v));
    }
    return {};
  }

  template <class Sink>
  static void write(Sink& out, const LinkedAreaInfo& l) {
    out.begin_object();
    if (l.to_area_id) {
      out.key("to_area_id");
      write_area_id(out, *l.to_area_id);
    }
    if (l.name) {
      out.key("name");
      out.string(*l.name);
    }
    if (l.to_area_token) {
      out.key("to_area_token");
      out.string(*l.to_area_token);
    }
    out.key("visible");
    out.boolean(l.visible);
    out.end_object();
  }
};

// The rooms as write_list writes them, each record's place noted from its
// '{' to its '}'.
inline void write_placed_rooms(json::PrettyWriter& out, const std::vector<RoomWithDetails>& rooms,
                               std::vector<json::TextSpan>& spans) {
  spans.clear();
  spans.reserve(rooms.size());
  out.begin_array();
  for (const RoomWithDetails& room : rooms) {
    const std::size_t before = out.text().size();
    RoomForm::write(out, room);
    const std::size_t start = out.text().find('{', before);
    spans.push_back(json::TextSpan{start, out.text().size() - start});
  }
  out.end_array();
}

struct DocumentForm {
  using Record = AreaWithDetails;
  static constexpr std::string_view kStruct = "struct AreaWithDetails";
  // The document's own keys; the area's are AreaForm's.
  static constexpr std::array<FieldInfo, 6> kFields{{
      {"content_hash", Presence::Optional},
      {"properties", Presence::Required},
      {"rooms", Presence::Required},
      {"labels", Presence::Required},
      {"shapes", Presence::Required},
      {"linked_areas", Presence::Defaulted},
  }};

  template <class V>
  static Status read_field(AreaWithDetails& d, std::size_t index, V&& v) {
    switch (index) {
      case 0: return store_optional(d.content_hash, v, as_string);
      case 1: return store_list<PropertyForm>(d.properties, v);
      case 2: return store_list<RoomForm>(d.rooms, v);
      case 3: return store_list<LabelForm>(d.labels, v);
      case 4: return store_list<ShapeForm>(d.shapes, v);
      case 5: return store_list<LinkedAreaForm>(d.linked_areas, v);
    }
    return {};
  }

  // With `room_spans` (text written only), where each room's record stands
  // in the text, in the order of the rooms.
  template <class Sink>
  static void write(Sink& out, const AreaWithDetails& d, std::vector<json::TextSpan>* room_spans = nullptr) {
    out.begin_object();
    AreaForm::write_members(out, d.area);
    if (d.content_hash) {
      out.key("content_hash");
      out.string(*d.content_hash);
    }
    out.key("properties");
    write_list<PropertyForm>(out, d.properties);
    out.key("rooms");
    if constexpr (std::is_same_v<Sink, json::PrettyWriter>) {
      if (room_spans != nullptr) {
        write_placed_rooms(out, d.rooms, *room_spans);
      } else {
        write_list<RoomForm>(out, d.rooms);
      }
    } else {
      write_list<RoomForm>(out, d.rooms);
    }
    out.key("labels");
    write_list<LabelForm>(out, d.labels);
    out.key("shapes");
    write_list<ShapeForm>(out, d.shapes);
    if (!d.linked_areas.empty()) {
      out.key("linked_areas");
      write_list<LinkedAreaForm>(out, d.linked_areas);
    }
    out.end_object();
  }
};

// Readers of a whole document, one per input kind.
[[nodiscard]] Result<AreaWithDetails> read_document(TextValue v);
[[nodiscard]] Result<AreaWithDetails> read_document(const Json& v);
[[nodiscard]] Result<AreaWithDetails> read_document(const ScriptValue& v);

}  // namespace korvel::map::form
