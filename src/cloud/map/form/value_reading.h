#pragma once

// How the record readers read one value, for each of the three inputs: the
// next value of a JSON text, a parsed JSON value, a script value. Every
// reader of a record is written once over these overloads.
//
// The three inputs follow one set of rules. Script values are held to them
// as firmly as JSON: a boolean field takes only a boolean, an integer field
// refuses what would not fit, and a float field refuses what is not finite,
// so nothing a script hands over is silently changed or lost on writing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include "base/error.h"
#include "base/json/json_strict.h"
#include "base/json/json_reader.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/script_value.h"
#include "cloud/map/utc_time.h"
#include "cloud/map/variants.h"

namespace korvel::map::form {

// What the records read from one text may hold in memory, in bytes, as the
// readers count it (charge); none is set outside whole-area documents.
struct ReadAllowance {
  std::uint64_t limit = 0;
  std::uint64_t used = 0;
  // How the limit was set, for the refusal's text.
  std::string basis;
};

// The next value of a JSON text; reading it moves the reader past it.
struct TextValue {
  json::JsonReader& reader;
  ReadAllowance* allowance = nullptr;
  // Of a whole-area document, if set: where each room's record stands in
  // the text, in the order of its rooms.
  std::vector<json::TextSpan>* room_spans = nullptr;
};

// An error about the value: from text it names the line and column.
Error value_error(TextValue v, std::string message);
Error value_error(const Json& v, std::string message);
Error value_error(const ScriptValue& v, std::string message);

// What a script value is, as "invalid type" messages name it.
std::string describe(const ScriptValue& v);

// "invalid type: <what was found>, expected <expected>".
Error invalid_type(const Json& found, std::string_view expected);
Error invalid_type(const ScriptValue& found, std::string_view expected);

// True, with the null consumed, when the value is null.
[[nodiscard]] Result<bool> read_null(TextValue v);
[[nodiscard]] Result<bool> read_null(const Json& v);
[[nodiscard]] Result<bool> read_null(const ScriptValue& v);

[[nodiscard]] Result<std::int32_t> read_i32(TextValue v);
[[nodiscard]] Result<std::int32_t> read_i32(const Json& v);
[[nodiscard]] Result<std::int32_t> read_i32(const ScriptValue& v);

[[nodiscard]] Result<std::int64_t> read_i64(TextValue v);
[[nodiscard]] Result<std::int64_t> read_i64(const Json& v);
[[nodiscard]] Result<std::int64_t> read_i64(const ScriptValue& v);

// Any number, to the nearest 32-bit float; one beyond the float's range is
// refused (it would have no JSON form to be written in).
[[nodiscard]] Result<float> read_f32(TextValue v);
[[nodiscard]] Result<float> read_f32(const Json& v);
[[nodiscard]] Result<float> read_f32(const ScriptValue& v);

[[nodiscard]] Result<bool> read_bool(TextValue v);
[[nodiscard]] Result<bool> read_bool(const Json& v);
[[nodiscard]] Result<bool> read_bool(const ScriptValue& v);

[[nodiscard]] Result<std::string> read_string(TextValue v);
[[nodiscard]] Result<std::string> read_string(const Json& v);
[[nodiscard]] Result<std::string> read_string(const ScriptValue& v);

[[nodiscard]] Result<boost::uuids::uuid> read_uuid(TextValue v);
[[nodiscard]] Result<boost::uuids::uuid> read_uuid(const Json& v);
[[nodiscard]] Result<boost::uuids::uuid> read_uuid(const ScriptValue& v);
// As read_uuid; a script may also give an area's identifiers as a buffer
// of the UUID's 16 bytes.
[[nodiscard]] Result<boost::uuids::uuid> read_area_uuid(TextValue v);
[[nodiscard]] Result<boost::uuids::uuid> read_area_uuid(const Json& v);
[[nodiscard]] Result<boost::uuids::uuid> read_area_uuid(const ScriptValue& v);

[[nodiscard]] Result<UtcTime> read_time(TextValue v);
[[nodiscard]] Result<UtcTime> read_time(const Json& v);
[[nodiscard]] Result<UtcTime> read_time(const ScriptValue& v);

// An enumeration's variant as named by the input: a string, or an object
// whose only key is the name (its value null in JSON, any in a script).
[[nodiscard]] Result<std::string> read_variant_name(TextValue v);
[[nodiscard]] Result<std::string> read_variant_name(const Json& v);
[[nodiscard]] Result<std::string> read_variant_name(const ScriptValue& v);

// Reads past a value whose key no record knows (text only has to).
[[nodiscard]] Status skip(TextValue v);
inline Status skip(const Json&) { return {}; }
inline Status skip(const ScriptValue&) { return {}; }

// Counts `bytes` that a record about to be kept will hold against the
// text's allowance, and fails once they pass it: a text whose records cost
// far more than its own bytes (a million one-letter tags) is refused while
// it is read, not once it has filled the memory. Values held in memory
// already are not counted.
[[nodiscard]] Status charge(TextValue v, std::uint64_t bytes);
inline Status charge(const Json&, std::uint64_t) { return {}; }
inline Status charge(const ScriptValue&, std::uint64_t) { return {}; }

// "`A` or `B`", or "one of `A`, `B`, `C`".
std::string expected_variants(const std::string_view* names, std::size_t count);

template <class E, class V>
[[nodiscard]] Result<E> read_variant(V&& v) {
  auto name = read_variant_name(v);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto e = variant_named<E>(*name)) return *e;
  const auto& names = Variants<E>::names;
  return std::unexpected(value_error(
      v, fmt::format("unknown variant `{}`, expected {}", *name, expected_variants(names.data(), names.size()))));
}

template <class V>
[[nodiscard]] Result<AreaId> read_area_id(V&& v) {
  auto id = read_area_uuid(v);
  if (!id) return std::unexpected(std::move(id.error()));
  return AreaId{*id};
}

template <class V>
[[nodiscard]] Result<AtlasId> read_atlas_id(V&& v) {
  auto id = read_area_uuid(v);
  if (!id) return std::unexpected(std::move(id.error()));
  return AtlasId{*id};
}

// The elements of a sequence, each handed to `element` as a value of the
// same input kind; the first failure ends the read.
template <class F>
[[nodiscard]] Status read_sequence(TextValue v, F&& element) {
  if (auto st = v.reader.begin_array("a sequence"); !st) return st;
  for (;;) {
    auto more = v.reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if (auto st = element(v); !st) return st;
  }
}

template <class F>
[[nodiscard]] Status read_sequence(const Json& v, F&& element) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  for (const Json& e : v) {
    if (auto st = element(e); !st) return st;
  }
  return {};
}

template <class F>
[[nodiscard]] Status read_sequence(const ScriptValue& v, F&& element) {
  if (v.kind() != ScriptValue::Kind::Array) return std::unexpected(invalid_type(v, "a sequence"));
  for (const ScriptValue& e : v.elements()) {
    if (auto st = element(e); !st) return st;
  }
  return {};
}

}  // namespace korvel::map::form
