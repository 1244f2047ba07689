#pragma once

// Reads a map record of any input kind by its form: the record's keys in
// declaration order, what a missing key means for each, and one function
// that reads field i from a value of any kind.
//
// A form is a struct with
//   using Record = ...;
//   static constexpr std::string_view kStruct  ("struct Exit"),
//                                     kLength  ("struct Exit with 16 elements");
//   static constexpr std::array<FieldInfo, N> kFields;
//   template <class V> static Status read_field(Record&, std::size_t index, V&& value);
//   template <class Sink> static void write(Sink&, const Record&);
// and the record's defaults are those of a value-initialised Record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cloud/map/form/value_reading.h"

namespace korvel::map::form {

enum class Presence : std::uint8_t {
  // A missing key fails the read; null is a wrong type.
  Required,
  // A missing key or null is none. A positional array must still hold it.
  Optional,
  // As Optional, and a positional array may end before it.
  OptionalTrailing,
  // A missing key takes the default; null is a wrong type. A positional
  // array may end before it.
  Defaulted,
};

struct FieldInfo {
  std::string_view key;
  Presence presence;
};

// The fields already read of one record, by index.
class FieldSet {
 public:
  bool has(std::size_t i) const { return (bits_ >> i) & 1U; }
  void add(std::size_t i) { bits_ |= std::uint32_t{1} << i; }

 private:
  std::uint32_t bits_ = 0;
};

// Keys usually arrive in declaration order, so the field after the last
// one read is tried first.
template <class Form>
std::optional<std::size_t> field_index(std::string_view key, std::size_t hint) {
  constexpr std::size_t n = Form::kFields.size();
  if (hint < n && Form::kFields[hint].key == key) return hint;
  for (std::size_t i = 0; i < n; ++i) {
    if (Form::kFields[i].key == key) return i;
  }
  return std::nullopt;
}

// The first required field that was not given, in declaration order.
template <class Form>
std::optional<std::string_view> first_missing(const FieldSet& seen) {
  for (std::size_t i = 0; i < Form::kFields.size(); ++i) {
    if (!seen.has(i) && Form::kFields[i].presence == Presence::Required) return Form::kFields[i].key;
  }
  return std::nullopt;
}

template <class Form, class V>
Status check_required(const FieldSet& seen, V&& at) {
  if (const auto key = first_missing<Form>(seen)) {
    return std::unexpected(value_error(at, fmt::format("missing field `{}`", *key)));
  }
  return {};
}

template <class Form, class V>
Status check_positional_length(std::size_t count, V&& at) {
  constexpr std::size_t n = Form::kFields.size();
  auto length_error = [&](std::size_t length) {
    return std::unexpected(value_error(at, fmt::format("invalid length {}, expected {}", length, Form::kLength)));
  };
  if (count > n) return length_error(count);
  for (std::size_t i = count; i < n; ++i) {
    const Presence p = Form::kFields[i].presence;
    if (p == Presence::Required || p == Presence::Optional) return length_error(i);
  }
  return {};
}

template <class Form>
Result<typename Form::Record> read_positional(TextValue v) {
  typename Form::Record record{};
  if (auto st = v.reader.begin_array(Form::kStruct); !st) return std::unexpected(std::move(st.error()));
  std::size_t count = 0;
  for (;; ++count) {
    auto more = v.reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // Past the last field the rest is only counted, for the message.
    const Status st = count < Form::kFields.size() ? Form::read_field(record, count, v) : v.reader.skip_value();
    if (!st) return std::unexpected(st.error());
  }
  if (auto st = check_positional_length<Form>(count, v); !st) return std::unexpected(std::move(st.error()));
  return record;
}

template <class Form>
Result<typename Form::Record> read_record(TextValue v) {
  auto kind = v.reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == json::JsonReader::Kind::Array) return read_positional<Form>(v);
  if (auto st = v.reader.begin_object(Form::kStruct); !st) return std::unexpected(std::move(st.error()));
  typename Form::Record record{};
  FieldSet seen;
  std::size_t hint = 0;
  for (;;) {
    auto key = v.reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const auto index = field_index<Form>(**key, hint);
    if (!index) {
      if (auto st = v.reader.skip_value(); !st) return std::unexpected(std::move(st.error()));
      continue;
    }
    if (seen.has(*index)) return std::unexpected(v.reader.error(fmt::format("duplicate field `{}`", **key)));
    seen.add(*index);
    hint = *index + 1;
    if (auto st = Form::read_field(record, *index, v); !st) return std::unexpected(std::move(st.error()));
  }
  if (auto st = check_required<Form>(seen, v); !st) return std::unexpected(std::move(st.error()));
  return record;
}

// A parsed JSON object keeps one member per key, so no key repeats here.
template <class Form>
Result<typename Form::Record> read_record(const Json& v) {
  typename Form::Record record{};
  if (v.is_array()) {
    const std::size_t count = v.size();
    for (std::size_t i = 0; i < count && i < Form::kFields.size(); ++i) {
      if (auto st = Form::read_field(record, i, v[i]); !st) return std::unexpected(std::move(st.error()));
    }
    if (auto st = check_positional_length<Form>(count, v); !st) return std::unexpected(std::move(st.error()));
    return record;
  }
  if (!v.is_object()) return std::unexpected(invalid_type(v, Form::kStruct));
  FieldSet seen;
  std::size_t hint = 0;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const auto index = field_index<Form>(it.key(), hint);
    if (!index) continue;
    seen.add(*index);
    hint = *index + 1;
    if (auto st = Form::read_field(record, *index, it.value()); !st) return std::unexpected(std::move(st.error()));
  }
  if (auto st = check_required<Form>(seen, v); !st) return std::unexpected(std::move(st.error()));
  return record;
}

// A script's record is an object whose fields are looked up by name, in
// declaration order; it has no positional form (an array, having none of
// the keys, misses the first required one).
template <class Form>
Result<typename Form::Record> read_record(const ScriptValue& v) {
  using Kind = ScriptValue::Kind;
  if (v.kind() != Kind::Object && v.kind() != Kind::Array && v.kind() != Kind::Map) {
    return std::unexpected(invalid_type(v, Form::kStruct));
  }
  typename Form::Record record{};
  FieldSet seen;
  for (std::size_t i = 0; i < Form::kFields.size(); ++i) {
    const ScriptValue* field = v.find(Form::kFields[i].key);
    if (field == nullptr) continue;
    seen.add(i);
    if (auto st = Form::read_field(record, i, *field); !st) return std::unexpected(std::move(st.error()));
  }
  if (auto st = check_required<Form>(seen, v); !st) return std::unexpected(std::move(st.error()));
  return record;
}

// One member of an object, gathered to be read as a record later.
template <class V>
struct Member {
  std::string_view key;
  const V* value;
};

// A record from members gathered elsewhere (an area's keys among those of
// its document), in their order of arrival. Members may repeat here.
template <class Form, class V>
Result<typename Form::Record> read_record_members(const std::vector<Member<V>>& members) {
  using M = Member<V>;
  typename Form::Record record{};
  FieldSet seen;
  std::size_t hint = 0;
  for (const M& m : members) {
    const auto index = field_index<Form>(m.key, hint);
    if (!index) continue;
    if (seen.has(*index)) return make_error(fmt::format("duplicate field `{}`", m.key));
    seen.add(*index);
    hint = *index + 1;
    if (auto st = Form::read_field(record, *index, *m.value); !st) return std::unexpected(std::move(st.error()));
  }
  if (const auto key = first_missing<Form>(seen)) return make_error(fmt::format("missing field `{}`", *key));
  return record;
}

// --- helpers for the forms' read_field

template <class T>
Status store(T& field, Result<T>&& value) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

template <class T>
Status store(std::optional<T>& field, Result<T>&& value) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// An optional field: null is none, anything else is read by `read`.
template <class T, class V, class Read>
Status store_optional(std::optional<T>& field, V&& v, Read&& read) {
  auto null = read_null(v);
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    field.reset();
    return {};
  }
  return store(field, read(v));
}

// The readers of one value, as arguments to store_optional.
inline constexpr auto as_string = [](auto&& v) { return read_string(v); };
inline constexpr auto as_i32 = [](auto&& v) { return read_i32(v); };
inline constexpr auto as_i64 = [](auto&& v) { return read_i64(v); };
inline constexpr auto as_f32 = [](auto&& v) { return read_f32(v); };
inline constexpr auto as_bool = [](auto&& v) { return read_bool(v); };
inline constexpr auto as_uuid = [](auto&& v) { return read_uuid(v); };
inline constexpr auto as_area_uuid = [](auto&& v) { return read_area_uuid(v); };
inline constexpr auto as_area_id = [](auto&& v) { return read_area_id(v); };
inline constexpr auto as_atlas_id = [](auto&& v) { return read_atlas_id(v); };
inline constexpr auto as_time = [](auto&& v) { return read_time(v); };
template <class E>
inline constexpr auto as_variant = [](auto&& v) { return read_variant<E>(v); };
template <class Form>
inline constexpr auto as_record = [](auto&& v) { return read_record<Form>(v); };

// What a record of a list costs once read: itself, and as much again for
// the form its holder builds from it (the mapper's cache of an area).
template <class Record>
inline constexpr std::uint64_t kListedRecordCost = 2 * sizeof(Record);

// A list of records, each read by its form.
template <class Form, class V>
Status store_list(std::vector<typename Form::Record>& list, V&& v) {
  list.clear();
  return read_sequence(v, [&](auto&& element) -> Status {
    if (auto st = charge(element, kListedRecordCost<typename Form::Record>); !st) return st;
    auto record = read_record<Form>(element);
    if (!record) return std::unexpected(std::move(record.error()));
    list.push_back(std::move(*record));
    return {};
  });
}

}  // namespace korvel::map::form
