#pragma once

// A connection as text that two builds of one area agree on, whichever exit
// of a pair they drew it from.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/mapper/room_connection.h"

namespace korvel::mapper {

namespace ce = connection_end;

inline std::string key_of(const RoomConnection& c) {
  const auto end = [](const auto& to) -> std::string {
    using T = std::decay_t<decltype(to)>;
    if constexpr (std::is_same_v<T, ce::SameLevel>) {
      return fmt::format("{}:{}", to.to_room->room_number, static_cast<int>(to.to_direction));
    } else if constexpr (std::is_same_v<T, ce::OtherLevel>) {
      return fmt::format("{}:{}@{}", to.to_room->room_number, static_cast<int>(to.to_direction), to.to_level);
    } else if constexpr (std::is_same_v<T, ce::OtherArea>) {
      return "area " + to.to_area_id.to_string();
    } else if constexpr (std::is_same_v<T, ce::Unknown>) {
      return "unknown " + to.to_area_token.value_or("-");
    } else if constexpr (std::is_same_v<T, ce::SameRoom>) {
      return "self";
    } else {
      return "none";
    }
  };
  const std::string near = fmt::format("{}:{}", c.from_room->room_number, static_cast<int>(c.from_direction));
  const std::string far = std::visit(end, c.to);
  // A two-way link on one level may be built from either exit, and takes
  // that exit's style: its two ends are unordered and its style open.
  if (c.is_two_way && std::holds_alternative<ce::SameLevel>(c.to)) {
    return fmt::format("{}={} s{}", std::min(near, far), std::max(near, far), c.is_secret);
  }
  return fmt::format("{}->{} t{} s{} y{} l{}", near, far, c.is_two_way, c.is_secret, static_cast<int>(c.style),
                     c.from_level);
}

template <class Links>
std::multiset<std::string> keys(const Links& links) {
  std::multiset<std::string> out;
  for (const RoomConnection& c : links) out.insert(key_of(c));
  return out;
}

}  // namespace korvel::mapper
