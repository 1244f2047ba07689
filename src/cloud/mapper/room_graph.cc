#include "cloud/mapper/room_graph.h"

namespace korvel::mapper {

RoomGraph RoomGraph::build(const AreaId& area, const RoomMap& rooms) {
  RoomGraph g;
  g.rooms_.reserve(rooms.size());
  g.numbers_.reserve(rooms.size());
  g.index_.reserve(rooms.size());
  for (const auto& [number, room] : rooms) {
    g.index_.emplace(number, static_cast<std::uint32_t>(g.rooms_.size()));
    g.rooms_.push_back(room.get());
    g.numbers_.push_back(room->room_number);
  }
  g.first_edge_.reserve(g.rooms_.size() + 1);
  for (const RoomCache* room : g.rooms_) {
    g.first_edge_.push_back(static_cast<std::uint32_t>(g.edges_.size()));
    for (const ExitCache& exit : room->exits) {
      if (!exit.to_area_id || !exit.to_room_number) continue;
      std::uint32_t to = 0;
      const auto here = *exit.to_area_id == area ? g.index_.find(*exit.to_room_number) : g.index_.end();
      if (here != g.index_.end()) {
        to = here->second;
      } else {
        to = kOutside | static_cast<std::uint32_t>(g.outside_.size());
        g.outside_.push_back(OutsideTarget{*exit.to_area_id, *exit.to_room_number});
      }
      g.edges_.push_back(Edge{to, search_weight(exit.weight)});
    }
  }
  g.first_edge_.push_back(static_cast<std::uint32_t>(g.edges_.size()));
  return g;
}

std::optional<std::uint32_t> RoomGraph::find(RoomNumber number) const {
  const auto it = index_.find(number);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvel::mapper
