#pragma once

// The drawable links of an area's exits. A pair of exits that lead into
// each other's rooms, each declaring the other's direction, is one line;
// every other exit is drawn on its own. A link between two levels is
// recorded once at each end so that each level's view draws its half.

#include <unordered_map>
#include <variant>
#include <vector>

#include "cloud/mapper/room_cache.h"

namespace korvel::mapper {

struct Point {
  float x = 0.0F;
  float y = 0.0F;
};

namespace connection_end {
struct NoTarget {};
struct SameRoom {};
// Names an area but no existing room of this one.
struct OtherArea {
  AreaId to_area_id;
};
struct Unknown {
  std::optional<std::string> to_area_token;
};
struct OtherLevel {
  map::ExitDirection to_direction = map::ExitDirection::Other;
  std::int32_t to_level = 0;
  Point to_position;
  RoomPtr to_room;
};
struct SameLevel {
  map::ExitDirection to_direction = map::ExitDirection::Other;
  Point to_position;
  RoomPtr to_room;
};
}  // namespace connection_end

using RoomConnectionEnd = std::variant<connection_end::NoTarget, connection_end::SameRoom, connection_end::OtherArea,
                                       connection_end::Unknown, connection_end::OtherLevel, connection_end::SameLevel>;

struct RoomConnection {
  RoomPtr from_room;
  std::int32_t from_level = 0;
  Point from_position;
  map::ExitDirection from_direction = map::ExitDirection::North;
  map::ExitStyle style = map::ExitStyle::Normal;
  bool is_two_way = false;
  // The exit, its reverse or either room is secret.
  bool is_secret = false;
  RoomConnectionEnd to;
};

using RoomMap = std::unordered_map<RoomNumber, RoomPtr>;

// Which exit of a pair gives the connection follows the map's iteration
// order; the link drawn is the same either way.
std::vector<RoomConnection> build_room_connections(const AreaId& area, const RoomMap& rooms);

}  // namespace korvel::mapper
