#pragma once

// One way out of a room, with the direction it leaves in and how it is drawn.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/map_ids.h"
#include "cloud/map/variants.h"

namespace korvel::map {

enum class ExitDirection : std::uint8_t {
  North,
  East,
  South,
  West,
  Up,
  Down,
  Northeast,
  Northwest,
  Southeast,
  Southwest,
  In,
  Out,
  Special,
  Other,
};

template <>
struct Variants<ExitDirection> {
  static constexpr std::array<std::string_view, 14> names{
      "North",     "East",      "South",     "West", "Up",  "Down",    "Northeast",
      "Northwest", "Southeast", "Southwest", "In",   "Out", "Special", "Other",
  };
};

enum class ExitStyle : std::uint8_t { Normal, Dashed, Dotted, Meandering, Stub };

template <>
struct Variants<ExitStyle> {
  static constexpr std::array<std::string_view, 5> names{"Normal", "Dashed", "Dotted", "Meandering", "Stub"};
};

struct Exit {
  boost::uuids::uuid id{};
  ExitDirection from_direction = ExitDirection::North;
  // Without an area the exit has no recorded destination, whatever the room
  // number says; with an area and no room it leads into that area.
  std::optional<AreaId> to_area_id;
  std::optional<RoomNumber> to_room_number;
  std::optional<ExitDirection> to_direction;
  // Free text carried with the exit; empty for none.
  std::string path;
  // Hidden exits do not count among a room's visible exits.
  bool is_hidden = false;
  bool is_closed = false;
  bool is_locked = false;
  // Cost of taking the exit in path finding.
  float weight = 1.0F;
  // Sent to take the exit; empty when the direction stands for it.
  std::string command;
  ExitStyle style = ExitStyle::Normal;
  // CSS colour text of the exit's line; empty for the default colour.
  std::string color;
  // Leads into a map that was not shared with the viewer.
  bool to_unknown = false;
  // Handed on with the stub of a to_unknown exit, otherwise only carried.
  std::optional<std::string> to_area_token;
  bool is_secret = false;

  friend bool operator==(const Exit&, const Exit&) = default;
};

}  // namespace korvel::map
