#pragma once

// Field rows for the map's identifiers and 32-bit integers, which the
// record reader's plain rows do not cover: an AreaId or AtlasId reads as
// the UUID text it wraps, an optional one as none when null.

#include <cstdint>
#include <optional>
#include <vector>

#include "cloud/map/map_ids.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::wire {

template <class Id>
  requires requires(Id id) { id.value; }
Status read_id(const Json& v, Id& out) {
  return read_value(v, out.value);
}

template <class Id>
Status read_id(const Json& v, std::optional<Id>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  Id id{};
  if (auto st = read_id(v, id); !st) return st;
  out = id;
  return {};
}

template <class Id>
  requires requires(Id id) { id.value; }
Status read_id(const Json& v, std::vector<Id>& out) {
  if (!v.is_array()) return make_error(fmt::format("invalid type: {}, expected a sequence", json_unexpected(v)));
  std::vector<Id> ids(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (auto st = read_id(v[i], ids[i]); !st) return st;
  }
  out = std::move(ids);
  return {};
}

// An integer within the range of T; a fraction or an exponent (1.0 too)
// is not one.
template <class T>
Status read_integer(const Json& v, T& out) {
  auto r = json_integer<T>(v);
  if (!r) return std::unexpected(r.error());
  out = *r;
  return {};
}

template <class T>
Status read_integer(const Json& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_integer(v, value); !st) return st;
  out = value;
  return {};
}

}  // namespace korvel::cloud::wire

#define KORVEL_WIRE_ID_FIELD(Record, member, required)                 \
  ::korvel::cloud::wire::Field<Record> {                               \
    #member,                                                           \
        [](const ::korvel::Json& v, Record& r) -> ::korvel::Status {   \
          return ::korvel::cloud::wire::read_id(v, r.member);          \
        },                                                             \
        required                                                       \
  }

#define KORVEL_WIRE_INT_FIELD(Record, member, required)                \
  ::korvel::cloud::wire::Field<Record> {                               \
    #member,                                                           \
        [](const ::korvel::Json& v, Record& r) -> ::korvel::Status {   \
          return ::korvel::cloud::wire::read_integer(v, r.member);     \
        },                                                             \
        required                                                       \
  }
