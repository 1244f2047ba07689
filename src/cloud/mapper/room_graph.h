#pragma once

// An area's exits as the atlas searches walk them: rooms numbered densely in
// one array, each room's usable exits (those naming an area and a room) in
// exit order in another, so a search step reads a few contiguous words
// instead of a room map node, a room and its exit records. An exit into a
// room this area does not hold is an outside edge, resolved by id.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud/mapper/room_connection.h"

namespace korvel::mapper {

// What a search charges for an exit of weight `weight`. Scripts cannot set a
// negative weight, but a map file or a shared area can carry one; it counts
// as a free step, since a loop of negative cost has no cheapest route and
// the route rebuilt from it would go round the loop for ever. Not-a-number
// stays, as the most a step can cost.
[[nodiscard]] inline float search_weight(float weight) { return weight < 0.0F ? 0.0F : weight; }

class RoomGraph {
 public:
  static constexpr std::uint32_t kOutside = 0x8000'0000U;

  struct Edge {
    // A room of this area, or kOutside plus a position in outside().
    std::uint32_t to = 0;
    float weight = 1.0F;  // search_weight of the exit's
  };
  struct OutsideTarget {
    AreaId area;
    RoomNumber room = 0;
  };

  static RoomGraph build(const AreaId& area, const RoomMap& rooms);

  [[nodiscard]] std::optional<std::uint32_t> find(RoomNumber number) const;
  [[nodiscard]] std::size_t size() const { return rooms_.size(); }
  [[nodiscard]] const RoomCache& room(std::uint32_t index) const { return *rooms_[index]; }
  [[nodiscard]] RoomNumber number(std::uint32_t index) const { return numbers_[index]; }
  [[nodiscard]] const Edge* edges_begin(std::uint32_t index) const { return edges_.data() + first_edge_[index]; }
  [[nodiscard]] const Edge* edges_end(std::uint32_t index) const { return edges_.data() + first_edge_[index + 1]; }
  [[nodiscard]] const OutsideTarget& outside(std::uint32_t to) const { return outside_[to & ~kOutside]; }
  // A room's tags as bits, two a tag by a hash of its text (tags may share
  // bits): a room whose mark lacks one of a tag's bits has not got the tag,
  // which a search for tagged rooms learns without reading the room. Two
  // bits, not one, so that one of a few common tags rarely covers a rare
  // one.
  [[nodiscard]] static std::uint32_t tag_bits(std::string_view tag);
  [[nodiscard]] std::uint32_t tag_mark(std::uint32_t index) const { return tag_marks_[index]; }

  // Asks the processor to fetch the arrays a search step reads. A search
  // that enters an area goes on to expand most of its rooms, and an atlas
  // too large for the caches leaves every area's graph cold: fetched ahead
  // at entry, it arrives by the time the search reaches the rooms.
  void prefetch() const;

 private:
  // The room state that holds this graph keeps every room alive.
  std::vector<const RoomCache*> rooms_;
  // rooms_' numbers: the goal test and the path read these, not the rooms.
  std::vector<RoomNumber> numbers_;
  std::vector<std::uint32_t> tag_marks_;
  std::vector<std::uint32_t> first_edge_;
  std::vector<Edge> edges_;
  std::vector<OutsideTarget> outside_;
  std::unordered_map<RoomNumber, std::uint32_t> index_;
};

}  // namespace korvel::mapper
