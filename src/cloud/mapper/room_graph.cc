#include "cloud/mapper/room_graph.h"

#include <algorithm>
#include <functional>
#include <string>

namespace korvel::mapper {

RoomGraph RoomGraph::build(const AreaId& area, const RoomMap& rooms) {
  RoomGraph g;
  // In number order, not the table's hash order: maps number their rooms
  // as they are built, so neighbours get near numbers, and a search that
  // sweeps a region of the area reads neighbouring words rather than one
  // cache line a room.
  std::vector<std::pair<RoomNumber, const RoomCache*>> ordered;
  ordered.reserve(rooms.size());
  for (const auto& [number, room] : rooms) ordered.emplace_back(number, room.get());
  std::ranges::sort(ordered, {}, &std::pair<RoomNumber, const RoomCache*>::first);
  g.rooms_.reserve(ordered.size());
  g.numbers_.reserve(ordered.size());
  g.tag_marks_.reserve(ordered.size());
  g.index_.reserve(ordered.size());
  for (const auto& [number, room] : ordered) {
    g.index_.emplace(number, static_cast<std::uint32_t>(g.rooms_.size()));
    g.rooms_.push_back(room);
    g.numbers_.push_back(room->room_number);
    std::uint32_t mark = 0;
    for (const std::string& tag : room->tags) mark |= tag_bits(tag);
    g.tag_marks_.push_back(mark);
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

namespace {

// Up to 64 KiB of each array: an area larger than that outgrows the cache
// the search's sweep runs in, and a search that stops early in it would
// pay for fetching the rest.
template <class T>
void prefetch_start(const std::vector<T>& v) {
  constexpr std::size_t kLine = 64;
  constexpr std::size_t kMost = std::size_t{64} << 10;
  const auto* bytes = reinterpret_cast<const char*>(v.data());
  const std::size_t size = std::min(v.size() * sizeof(T), kMost);
  for (std::size_t at = 0; at < size; at += kLine) __builtin_prefetch(bytes + at, 0, 2);
}

}  // namespace

void RoomGraph::prefetch() const {
  prefetch_start(first_edge_);
  prefetch_start(edges_);
  prefetch_start(tag_marks_);
}

std::uint32_t RoomGraph::tag_bits(std::string_view tag) {
  const std::size_t h = std::hash<std::string_view>{}(tag);
  return (std::uint32_t{1} << (h % 32)) | (std::uint32_t{1} << ((h >> 8) % 32));
}

std::optional<std::uint32_t> RoomGraph::find(RoomNumber number) const {
  const auto it = index_.find(number);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvel::mapper
