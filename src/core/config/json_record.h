#pragma once

// Strict reading of the configuration files' records on top of parse_json:
// keys in any order, unknown keys skipped, missing keys defaulted or reported
// ("missing field `{}`"), values type- and range-checked. Errors name the
// field path ("map_area_prefs: area_id: invalid ...").

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>
#include <fmt/format.h>

#include "base/json/json_strict.h"

namespace korvel::config::json_record {

template <class R>
struct Field {
  std::string_view name;
  Status (*read)(const Json&, R&);
  bool required = false;
};

inline Error in_field(std::string_view name, const Error& e) {
  return Error(fmt::format("{}: {}", name, e.message()));
}

inline Status read_value(const Json& v, bool& out) {
  auto r = json_bool(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

inline Status read_value(const Json& v, std::string& out) {
  auto r = json_string(v);
  if (!r) return std::unexpected(r.error());
  out = std::move(*r);
  return {};
}

inline Status read_value(const Json& v, float& out) {
  auto r = json_float32(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

// Identifiers and times, in their text forms (defined with the settings).
Status read_value(const Json& v, boost::uuids::uuid& out);
Status read_value(const Json& v, std::chrono::sys_time<std::chrono::nanoseconds>& out);

template <std::integral T>
  requires(!std::same_as<T, bool>)
Status read_value(const Json& v, T& out) {
  auto r = json_integer<T>(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

template <class T>
Status read_value(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_value(v, value); !st) return st;
  out = std::move(value);
  return {};
}

template <class T>
Status read_value(const Json& v, std::vector<T>& out) {
  if (!v.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json_unexpected(v)));
  std::vector<T> items;
  items.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (auto st = read_value(v[i], item); !st) return std::unexpected(in_field(fmt::format("[{}]", i), st.error()));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
Status read_value(const Json& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return make_error(fmt::format("invalid type: {}, expected a map", json_unexpected(v)));
  std::map<std::string, T> items;
  for (auto it = v.begin(); it != v.end(); ++it) {
    T item{};
    if (auto st = read_value(it.value(), item); !st) return std::unexpected(in_field(it.key(), st.error()));
    items.insert_or_assign(it.key(), std::move(item));
  }
  out = std::move(items);
  return {};
}

// Reads a record from an object, or (when `allow_sequence`) from an array of
// its values in declaration order, trailing values taking their defaults.
// `out` holds the defaults on entry.
template <class R, std::size_t N>
Status read_record(const Json& v, R& out, std::string_view type_name, const std::array<Field<R>, N>& fields,
                   bool allow_sequence) {
  if (v.is_object()) {
    std::array<bool, N> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name != it.key()) continue;
        if (auto st = fields[i].read(it.value(), out); !st) return std::unexpected(in_field(fields[i].name, st.error()));
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen[i]) return make_error(fmt::format("missing field `{}`", fields[i].name));
    }
    return {};
  }
  if (allow_sequence && v.is_array()) {
    if (v.size() > N) {
      return make_error(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), type_name, N));
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= v.size()) {
        if (fields[i].required) {
          return make_error(
              fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), type_name, N));
        }
        continue;
      }
      if (auto st = fields[i].read(v[i], out); !st) return std::unexpected(in_field(fields[i].name, st.error()));
    }
    return {};
  }
  return make_error(fmt::format("invalid type: {}, expected struct {}", json_unexpected(v), type_name));
}

// Parses `text` as one record object (an array is refused), with nesting
// capped at `max_depth`.
template <class R, std::size_t N>
Result<R> parse_record(std::string_view text, std::size_t max_depth, std::string_view type_name,
                       const std::array<Field<R>, N>& fields) {
  auto json = parse_json(text, max_depth);
  if (!json) return std::unexpected(json.error());
  R out;
  if (auto st = read_record(*json, out, type_name, fields, false); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace korvel::config::json_record

// One entry of a record's field table, reading the member of the same name.
#define KORVEL_JSON_FIELD(Record, member, ...)                                                              \
  ::korvel::config::json_record::Field<Record> {                                                           \
    #member, [](const ::korvel::Json& v, Record& r) -> ::korvel::Status {                                  \
      using ::korvel::config::json_record::read_value;                                                     \
      return read_value(v, r.member);                                                                      \
    },                                                                                                     \
        __VA_ARGS__                                                                                        \
  }
