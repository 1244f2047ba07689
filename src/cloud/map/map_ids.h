#pragma once

// Identifiers of the map data model that other layers pass around before
// they touch any map data.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_hash.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace korvel::map {

// A map area: a UUID, written as lower-case hyphenated text.
struct AreaId {
  boost::uuids::uuid value{};

  std::string to_string() const { return boost::uuids::to_string(value); }
  // For logs and test output: "AreaId(<uuid>)".
  std::string debug_string() const { return "AreaId(" + to_string() + ")"; }
  friend bool operator==(const AreaId&, const AreaId&) = default;
};

// An atlas (a group of areas): a UUID.
struct AtlasId {
  boost::uuids::uuid value{};

  std::string to_string() const { return boost::uuids::to_string(value); }
  friend bool operator==(const AtlasId&, const AtlasId&) = default;
};

// A room's number within its area.
using RoomNumber = std::int32_t;

}  // namespace korvel::map

template <>
struct std::hash<korvel::map::AreaId> {
  std::size_t operator()(const korvel::map::AreaId& id) const { return boost::uuids::hash_value(id.value); }
};

template <>
struct std::hash<korvel::map::AtlasId> {
  std::size_t operator()(const korvel::map::AtlasId& id) const { return boost::uuids::hash_value(id.value); }
};
