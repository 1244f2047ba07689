#pragma once

// Records of the cloud service's and the package registry's answers, read
// from a JSON value that the whole body was first parsed into (so a key an
// object repeats counts once, with its last value). A record is a JSON
// object; keys it does not know are skipped; a key with a default takes it
// only when absent; null is accepted only where the record holds an
// optional; the first wrong type ends the reading, and a required key that
// is absent fails with "missing field `{}`", the first of the table's order.
// Messages are the reader's alone, without positions: the value has none.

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

#include "base/error.h"
#include "base/json/json_strict.h"
#include "base/utc_time.h"

namespace korvel::cloud::wire {

// An instant in UTC; RFC 3339 text on the wire.
using UtcTime = korvel::UtcTime;

// RFC 3339 date and time with any offset (or Z), converted to UTC.
[[nodiscard]] Result<UtcTime> parse_rfc3339(std::string_view text);
// A UUID in its hyphenated (8-4-4-4-12) or plain 32-digit form, either case.
[[nodiscard]] Result<boost::uuids::uuid> parse_uuid(std::string_view text);

template <class R>
struct Field {
  std::string_view name;
  Status (*read)(const Json&, R&);
  bool required = false;
};

Status read_value(const Json& v, bool& out);
Status read_value(const Json& v, std::string& out);
Status read_value(const Json& v, std::int64_t& out);
// Any JSON number, an integer included.
Status read_value(const Json& v, double& out);
Status read_value(const Json& v, boost::uuids::uuid& out);
Status read_value(const Json& v, UtcTime& out);
// Any JSON value, null included, kept as it is.
Status read_value(const Json& v, Json& out);
// An object whose values are all strings, held ordered by key.
Status read_value(const Json& v, std::map<std::string, std::string>& out);

// Null, or a value of T.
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
  for (const Json& element : v) {
    T item{};
    if (auto st = read_value(element, item); !st) return st;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

// Reads `v` into `out`, which holds the defaults on entry.
template <class R, std::size_t N>
Status read_record(const Json& v, R& out, std::string_view type_name, const std::array<Field<R>, N>& fields) {
  if (!v.is_object()) {
    return make_error(fmt::format("invalid type: {}, expected struct {}", json_unexpected(v), type_name));
  }
  std::array<bool, N> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].name != it.key()) continue;
      if (auto st = fields[i].read(it.value(), out); !st) return st;
      seen[i] = true;
      break;
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return make_error(fmt::format("missing field `{}`", fields[i].name));
  }
  return {};
}

// A whole value of a type that has a read_value.
template <class T>
Result<T> decode(const Json& v) {
  T out{};
  if (auto st = read_value(v, out); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace korvel::cloud::wire

// One row of a record's field table, reading the member of the same name.
#define KORVEL_WIRE_FIELD(Record, member, required)                    \
  ::korvel::cloud::wire::Field<Record> {                               \
    #member,                                                           \
        [](const ::korvel::Json& v, Record& r) -> ::korvel::Status {   \
          using ::korvel::cloud::wire::read_value;                     \
          return read_value(v, r.member);                              \
        },                                                             \
        required                                                       \
  }
