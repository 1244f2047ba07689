#pragma once

// Rooms as an area document holds them, their properties, and the plain room
// record the cloud service answers a room update with.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cloud/map/exit.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/utc_time.h"

namespace korvel::map {

// A named text value of an area or a room.
struct Property {
  std::string name;
  std::string value;
  bool is_secret = false;

  friend bool operator==(const Property&, const Property&) = default;
};

// Tags in ascending byte order, each once, kept as given (case included).
using TagSet = std::set<std::string, std::less<>>;

struct RoomWithDetails {
  RoomNumber room_number = 0;
  std::string title;
  std::string description;
  // The map level (z-layer).
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  // CSS colour text, held as read.
  std::string color;
  std::vector<Property> properties;
  std::vector<Exit> exits;
  TagSet tags;
  bool is_secret = false;
  // The room's identity on the game's side (as GMCP or MSDP sends it); never
  // the empty text (see external_id.h).
  std::optional<std::string> external_id;

  friend bool operator==(const RoomWithDetails&, const RoomWithDetails&) = default;
};

// The room as the cloud service answers a room update; only ever read.
struct Room {
  AreaId area_id;
  RoomNumber room_number = 0;
  std::string title;
  std::string description;
  std::int32_t level = 0;
  float x = 0.0F;
  float y = 0.0F;
  std::string color;
  UtcTime created_at{};
  bool is_secret = false;
  std::optional<std::string> external_id;

  friend bool operator==(const Room&, const Room&) = default;
};

}  // namespace korvel::map
