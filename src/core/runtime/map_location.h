#pragma once

// Where the player is on the map, as the session's last map location said.

#include <optional>

#include "cloud/map/map_ids.h"

namespace korvel::runtime {

struct Location {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};

}  // namespace korvel::runtime
