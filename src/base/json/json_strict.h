#pragma once

// Strict JSON reading on top of nlohmann: duplicate keys are errors (nlohmann
// keeps the last silently), integers are range-checked (nlohmann narrows
// silently), nesting is capped so hostile input cannot exhaust the stack, and
// 32-bit floats print as their shortest text ("16.0", "0.1").

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"

namespace korvel {

inline constexpr std::size_t kDefaultJsonDepth = 128;

// Parses exactly one JSON value followed by nothing but whitespace.
// Errors: the parser's own message, "duplicate field `{}`", or
// "recursion limit exceeded" past `max_depth` nested arrays/objects.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kDefaultJsonDepth);

// Parses like parse_json, except that a key given twice keeps its first
// position and takes the later value, as common JSON readers do: for JSON
// from outside the client.
Result<Json> parse_json_keep_last(std::string_view text, std::size_t max_depth = kDefaultJsonDepth);

// The parser's own message for a SAX `parse_error`, without nlohmann's
// "[json.exception.parse_error.101] " prefix.
std::string json_parse_error_text(const nlohmann::detail::exception& ex);

// The JSON type name used in "invalid type" messages ("string", "map", ...).
std::string_view json_type_name(const Json& v);
// "string \"abc\"", "integer `5`", "boolean `true`", "map", "sequence", "null".
std::string json_unexpected(const Json& v);

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else return "integer";
}

// Reads an integer of type T, refusing other types and values out of range:
// "invalid type: string \"x\", expected u16",
// "invalid value: integer `70000`, expected u16".
template <std::integral T>
  requires(!std::same_as<T, bool>)
Result<T> json_integer(const Json& v) {
  const auto expected = integer_type_name<T>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return make_error(fmt::format("invalid value: integer `{}`, expected {}", u, expected));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return make_error(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return make_error(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
      }
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return make_error(fmt::format("invalid value: integer `{}`, expected {}", i, expected));
      }
    }
    return static_cast<T>(i);
  }
  return make_error(fmt::format("invalid type: {}, expected {}", json_unexpected(v), expected));
}

Result<bool> json_bool(const Json& v);
Result<std::string> json_string(const Json& v);
// Any JSON number, as a 32-bit float.
Result<float> json_float32(const Json& v);

// Shortest text that reads back to the same float, always with a fraction or
// exponent ("16.0", "0.1", "1e+20").
std::string format_float32(float f);
// A JSON number that nlohmann prints as format_float32 would.
Json json_from_float32(float f);

// Serialises without throwing: invalid UTF-8 in strings is replaced.
// indent < 0 gives the compact form; indent 2 the pretty form ("key": value).
std::string dump_json(const Json& v, int indent = -1);

}  // namespace korvel
