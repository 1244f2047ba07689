// The shared map generator: the same options give the same area, and the
// areas hold what later tests rely on finding.

#include "support/map_generator.h"

#include <gtest/gtest.h>

#include "cloud/map/map_json.h"

namespace korvel::test {
namespace {

// Checks what other tests take for granted about generated areas: equal options repeat an area,
// another seed changes it, and a 6 by 5 by 3 grid holds one-way and vertical exits, tags and
// external ids. Areas are compared by their compact JSON, so what counts is the written form.
TEST(MapGeneratorTest, SameOptionsSameArea) {
  const auto a = write_json(generate_area({.seed = 7}), map::JsonLayout::Compact);
  const auto b = write_json(generate_area({.seed = 7}), map::JsonLayout::Compact);
  const auto c = write_json(generate_area({.seed = 8}), map::JsonLayout::Compact);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

TEST(MapGeneratorTest, AreasHoldEveryKindOfElement) {
  const MapGeneratorOptions options{.columns = 6, .rows = 5, .levels = 3};
  MapGenerator generator(options);
  const map::AreaWithDetails doc = generator.area();
  ASSERT_EQ(doc.rooms.size(), 90U);
  // Holds the room and the side each exit leaves by. It has to be filled before the counting loop,
  // because an exit may lead to a room that comes later in the list.
  std::set<std::pair<int, map::ExitDirection>> exits;
  for (const auto& room : doc.rooms) {
    for (const auto& e : room.exits) exits.insert({room.room_number, e.from_direction});
  }
  std::size_t one_way = 0, vertical = 0, tagged = 0, with_external_id = 0;
  for (const auto& room : doc.rooms) {
    EXPECT_GE(room.description.size(), options.min_description);
    EXPECT_LE(room.description.size(), options.max_description);
    EXPECT_LE(room.exits.size(), 4U);
    EXPECT_GE(room.exits.size(), 2U) << "every room of this grid has at least three neighbours";
    for (const auto& e : room.exits) {
      ASSERT_TRUE(e.to_room_number && e.to_direction);
      // One-way means that the destination has no exit on the side this one arrives at; where an
      // exit found there leads is not looked at.
      if (!exits.contains({*e.to_room_number, *e.to_direction})) ++one_way;
      if (e.from_direction == map::ExitDirection::Up || e.from_direction == map::ExitDirection::Down) ++vertical;
    }
    if (!room.tags.empty()) ++tagged;
    if (room.external_id) ++with_external_id;
  }
  EXPECT_GT(one_way, 0U);
  EXPECT_GT(vertical, 0U);
  EXPECT_GT(tagged, 0U);
  EXPECT_GT(with_external_id, 0U);
  EXPECT_EQ(doc.labels.size(), 6U);
  EXPECT_EQ(doc.shapes.size(), 4U);
  // Rooms are stored in the order of their numbers, which start at 1, so number n is at index n -
  // 1.
  EXPECT_EQ(doc.rooms[generator.room_number(2, 3, 1) - 1].room_number, generator.room_number(2, 3, 1));
}

}  // namespace
}  // namespace korvel::test
