/*
 * Turns a whole area document, given as JSON text, a parsed JSON value or a script value, into one
 * AreaWithDetails. Each reader stores the document's own keys as they arrive and gathers the
 * area's keys, then checks the document's required keys and reads the gathered members as an area
 * record. The text reader keeps raw slices and parses them afterwards, while the other two share
 * take_member and finish and gather pointers to values already parsed. The first failure ends the
 * read, and no partial document is returned.
 */
#include "cloud/map/form/document_form.h"

#include <vector>

namespace korvel::map::form {
namespace {

bool is_area_key(std::string_view key) { return field_index<AreaForm>(key, 0).has_value(); }

// The rooms' field, whose records' places a read may note.
constexpr std::size_t kRoomsField = [] {
  // Searched at compile time, giving 2 for the present key order; without a `rooms` key the index
  // would leave the array and the build would fail.
  std::size_t i = 0;
  while (DocumentForm::kFields[i].key != "rooms") ++i;
  return i;
}();

// One member of the document object: its own keys are read at once, the
// area's set aside, any other dropped.
template <class V>
Status take_member(AreaWithDetails& doc, FieldSet& seen, std::vector<Member<V>>& area, std::string_view key,
                   const V& value) {
  if (const auto index = field_index<DocumentForm>(key, 0)) {
    if (seen.has(*index)) return make_error(fmt::format("duplicate field `{}`", key));
    seen.add(*index);
    return DocumentForm::read_field(doc, *index, value);
  }
  // Only a view of the key and a pointer to the value are kept, so both must stay in place until
  // finish has read them.
  if (is_area_key(key)) area.push_back(Member<V>{key, &value});
  return {};
}

template <class V>
Result<AreaWithDetails> finish(AreaWithDetails doc, const FieldSet& seen, const std::vector<Member<V>>& area,
                               const V& at) {
  if (auto st = check_required<DocumentForm>(seen, at); !st) return std::unexpected(std::move(st.error()));
  auto header = read_record_members<AreaForm>(area);
  if (!header) return std::unexpected(std::move(header.error()));
  doc.area = std::move(*header);
  return doc;
}

// The rooms as store_list reads them, each one's place in the text noted.
Status read_placed_rooms(std::vector<RoomWithDetails>& rooms, TextValue v) {
  // Both lists start empty and grow together, so span i belongs to room i.
  rooms.clear();
  v.room_spans->clear();
  return read_sequence(v, [&](TextValue element) -> Status {
    if (auto st = charge(element, kListedRecordCost<RoomWithDetails>); !st) return st;
    // The kind itself is unused; the peek comes before the offset is taken, so whatever it moves
    // past stays out of the span.
    if (auto kind = element.reader.peek(); !kind) return std::unexpected(std::move(kind.error()));
    const std::size_t start = element.reader.offset();
    auto record = read_record<RoomForm>(element);
    if (!record) return std::unexpected(std::move(record.error()));
    rooms.push_back(std::move(*record));
    // A record read from offset 120 up to offset 200 gives the span {120, 80}.
    v.room_spans->push_back(json::TextSpan{start, element.reader.offset() - start});
    return {};
  });
}

}  // namespace

Result<AreaWithDetails> read_document(TextValue v) {
  json::JsonReader& reader = v.reader;
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != json::JsonReader::Kind::Object) return std::unexpected(reader.invalid_type(DocumentForm::kStruct));
  if (auto st = reader.begin_object(DocumentForm::kStruct); !st) return std::unexpected(std::move(st.error()));
  AreaWithDetails doc;
  FieldSet seen;
  // The area's members as written, parsed once the object has ended.
  std::vector<std::pair<std::string, std::string_view>> aside;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    if (const auto index = field_index<DocumentForm>(**key, 0)) {
      if (seen.has(*index)) return std::unexpected(reader.error(fmt::format("duplicate field `{}`", **key)));
      seen.add(*index);
      // Places are noted only when the caller passed a list for them; both ways read the same
      // records at the same charge.
      if (auto st = *index == kRoomsField && v.room_spans != nullptr ? read_placed_rooms(doc.rooms, v)
                                                                : DocumentForm::read_field(doc, *index, v);
          !st) {
        return std::unexpected(std::move(st.error()));
      }
    } else if (is_area_key(**key)) {
      auto raw = reader.read_raw_value();
      if (!raw) return std::unexpected(std::move(raw.error()));
      // The key is kept as an owned string, the value as a view of its raw text. Repeated area
      // keys are all kept here and refused later by read_record_members.
      aside.emplace_back(std::move(**key), *raw);
    } else if (auto st = reader.skip_value(); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  if (auto st = check_required<DocumentForm>(seen, v); !st) return std::unexpected(std::move(st.error()));
  // The area's faults are found after the whole object, and named there.
  std::vector<Json> values;
  values.reserve(aside.size());
  for (const auto& member : aside) {
    auto value = parse_json(member.second);
    if (!value) return std::unexpected(reader.error(value.error().message()));
    values.push_back(std::move(*value));
  }
  std::vector<Member<Json>> area;
  // Pointers into values are taken only now that it is full, since growth could move its elements;
  // the key views likewise rely on aside staying unchanged.
  for (std::size_t i = 0; i < aside.size(); ++i) area.push_back(Member<Json>{aside[i].first, &values[i]});
  auto header = read_record_members<AreaForm>(area);
  if (!header) return std::unexpected(reader.error(header.error().message()));
  doc.area = std::move(*header);
  return doc;
}

Result<AreaWithDetails> read_document(const Json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, DocumentForm::kStruct));
  AreaWithDetails doc;
  FieldSet seen;
  std::vector<Member<Json>> area;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Status st = take_member(doc, seen, area, it.key(), it.value());
    if (!st) return std::unexpected(st.error());
  }
  return finish(std::move(doc), seen, area, v);
}

// Only the object's own properties count here (a Map's entries likewise);
// a property holding undefined is absent.
Result<AreaWithDetails> read_document(const ScriptValue& v) {
  using Kind = ScriptValue::Kind;
  if (v.kind() != Kind::Object && v.kind() != Kind::Map) return std::unexpected(invalid_type(v, DocumentForm::kStruct));
  AreaWithDetails doc;
  FieldSet seen;
  std::vector<Member<ScriptValue>> area;
  for (const ScriptProperty& p : v.properties()) {
    // With `rooms` set to undefined the read fails with "missing field `rooms`", whereas an
    // undefined `linked_areas` just leaves that list empty.
    if (p.inherited || p.value.kind() == Kind::Undefined) continue;
    const Status st = take_member(doc, seen, area, p.key, p.value);
    if (!st) return std::unexpected(st.error());
  }
  return finish(std::move(doc), seen, area, v);
}

}  // namespace korvel::map::form
