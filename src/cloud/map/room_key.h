#pragma once

// A room named across areas: its area and its number there.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cloud/map/map_ids.h"

namespace korvel::map {

struct RoomKey {
  AreaId area_id;
  RoomNumber room_number = 0;

  friend bool operator==(const RoomKey&, const RoomKey&) = default;
};

struct RoomKeyHash {
  std::size_t operator()(const RoomKey& k) const {
    return std::hash<AreaId>{}(k.area_id) ^
           (static_cast<std::size_t>(static_cast<std::uint32_t>(k.room_number)) * 0x9e3779b97f4a7c15ULL);
  }
};

}  // namespace korvel::map
