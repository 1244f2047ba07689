/*
 * Reads and writes map records as JSON text, parsed JSON or script values by pairing each record
 * type with its form at compile time. Reads of every input kind meet in read_any, which sends
 * whole areas to read_document and other records to read_record. Text goes through read_text,
 * which also has the reader finish after the record; area texts alone carry a memory allowance and
 * can report where their rooms stand. The templates are defined here, so other source files can
 * link only to the types instantiated at the end.
 */
#include "cloud/map/map_json.h"

#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"
#include "cloud/map/form/area_form.h"
#include "cloud/map/form/atlas_form.h"
#include "cloud/map/form/decoration_form.h"
#include "cloud/map/form/document_form.h"
#include "cloud/map/form/exit_form.h"
#include "cloud/map/form/room_form.h"

namespace korvel::map {
namespace {

// Left without a definition, so a record type that has no specialization fails to compile.
template <class R>
struct FormOf;
template <>
struct FormOf<Area> {
  using type = form::AreaForm;
};
template <>
struct FormOf<AreaAccess> {
  using type = form::AreaAccessForm;
};
template <>
struct FormOf<Exit> {
  using type = form::ExitForm;
};
template <>
struct FormOf<Label> {
  using type = form::LabelForm;
};
template <>
struct FormOf<Shape> {
  using type = form::ShapeForm;
};
template <>
struct FormOf<Property> {
  using type = form::PropertyForm;
};
template <>
struct FormOf<LinkedAreaInfo> {
  using type = form::LinkedAreaForm;
};
template <>
struct FormOf<RoomWithDetails> {
  using type = form::RoomForm;
};
template <>
struct FormOf<Room> {
  using type = form::PlainRoomForm;
};
template <>
struct FormOf<Atlas> {
  using type = form::AtlasForm;
};
// Serves writing and the name in write errors; reading this type goes through read_document
// instead.
template <>
struct FormOf<AreaWithDetails> {
  using type = form::DocumentForm;
};

template <class R, class V>
Result<R> read_any(V&& value) {
  if constexpr (std::is_same_v<R, AreaWithDetails>) {
    return form::read_document(value);
  } else {
    return form::read_record<typename FormOf<R>::type>(value);
  }
}

template <class R>
Result<R> read_text(std::string_view text, form::ReadAllowance* allowance,
                    std::vector<json::TextSpan>* room_spans = nullptr) {
  json::JsonReader reader(text);
  auto record = read_any<R>(form::TextValue{reader, allowance, room_spans});
  if (!record) return record;
  // A record read in full is still given up if the reader refuses to finish after it.
  if (auto st = reader.finish(); !st) return std::unexpected(std::move(st.error()));
  return record;
}

Result<AreaWithDetails> read_area(std::string_view text, std::uint64_t allowance, std::string basis,
                                  std::vector<json::TextSpan>* room_spans = nullptr) {
  // Each read starts a fresh count. TextValue carries a pointer to it, so it has to live until
  // read_text returns.
  form::ReadAllowance counted{allowance, 0, std::move(basis)};
  return read_text<AreaWithDetails>(text, &counted, room_spans);
}

// A whole-area document with the limit every area file is read under.
Result<AreaWithDetails> read_area_file_text(std::string_view text, std::vector<json::TextSpan>* room_spans) {
  // The limit grows with the text from a fixed floor, so a very short file still gets the whole
  // floor. The message is built from the same two constants and must follow any change to the
  // formula.
  return read_area(text, kAreaCostPerTextByte * text.size() + kAreaCostFloor,
                   fmt::format("an area may take {} times its text and {} MiB", kAreaCostPerTextByte,
                               kAreaCostFloor >> 20),
                   room_spans);
}

}  // namespace

template <class R>
Result<R> read_json_text(std::string_view text) {
  if constexpr (std::is_same_v<R, AreaWithDetails>) {
    return read_area_file_text(text, nullptr);
  } else {
    // Without an allowance, charge returns at once, so these records are read uncounted.
    return read_text<R>(text, nullptr);
  }
}

Result<AreaWithDetails> read_placed_area_text(std::string_view text, std::vector<json::TextSpan>& room_spans) {
  return read_area_file_text(text, &room_spans);
}

Result<AreaWithDetails> read_area_text(std::string_view text, std::uint64_t allowance) {
  // The caller chose this limit, so there is no basis to explain, and a refusal ends after the MiB
  // figure.
  return read_area(text, allowance, {});
}

template <class R>
Result<R> read_json_value(const Json& value) {
  return read_any<R>(value);
}

template <class R>
Result<R> read_script_value(const ScriptValue& value) {
  return read_any<R>(value);
}

namespace {

// The pack is empty for write_json and holds one pointer for write_placed_area_json, so a form's
// write needs a third parameter only if spans are asked of it.
template <class R, class... Spans>
Result<std::string> write_text(const R& record, JsonLayout layout, Spans*... room_spans) {
  json::PrettyWriter out(layout == JsonLayout::Pretty ? json::PrettyWriter::Layout::Indented
                                                      : json::PrettyWriter::Layout::Compact);
  FormOf<R>::type::write(out, record, room_spans...);
  // The form's write returns nothing, so a failure while writing comes to light here.
  auto text = std::move(out).finish();
  if (!text) {
    // "struct Exit" names the record in reading errors; here the name alone.
    std::string_view name = FormOf<R>::type::kStruct;
    // For struct Exit this leaves Exit, the + 1 taking the space. Without a space, find gives
    // npos, npos + 1 wraps to 0 and the name stays whole.
    name.remove_prefix(name.find(' ') + 1);
    return make_error(fmt::format("Cannot write {} as JSON: {}", name, text.error().message()));
  }
  return text;
}

}  // namespace

template <class R>
Result<std::string> write_json(const R& record, JsonLayout layout) {
  return write_text(record, layout);
}

Result<std::string> write_placed_area_json(const AreaWithDetails& area, JsonLayout layout,
                                           std::vector<json::TextSpan>& room_spans) {
  return write_text(area, layout, &room_spans);
}

template <class R>
ScriptValue write_script_value(const R& record) {
  form::ScriptSink out;
  FormOf<R>::type::write(out, record);
  return out.take();
}

// A type left out of the list below still compiles where it is used, but then fails to link.
#define KORVEL_MAP_READABLE(R)                                             \
  template Result<R> read_json_text<R>(std::string_view);                 \
  template Result<R> read_json_value<R>(const Json&);                     \
  template Result<R> read_script_value<R>(const ScriptValue&);
// Adds the writers, which need a form with a write function. PlainRoomForm has none, so Room is
// listed as readable only.
#define KORVEL_MAP_RECORD(R)                                               \
  KORVEL_MAP_READABLE(R)                                                   \
  template Result<std::string> write_json<R>(const R&, JsonLayout);        \
  template ScriptValue write_script_value<R>(const R&);

KORVEL_MAP_RECORD(Area)
KORVEL_MAP_RECORD(AreaAccess)
KORVEL_MAP_RECORD(Exit)
KORVEL_MAP_RECORD(Label)
KORVEL_MAP_RECORD(Shape)
KORVEL_MAP_RECORD(Property)
KORVEL_MAP_RECORD(LinkedAreaInfo)
KORVEL_MAP_RECORD(RoomWithDetails)
KORVEL_MAP_RECORD(AreaWithDetails)
KORVEL_MAP_RECORD(Atlas)
KORVEL_MAP_READABLE(Room)

#undef KORVEL_MAP_RECORD
#undef KORVEL_MAP_READABLE

}  // namespace korvel::map
