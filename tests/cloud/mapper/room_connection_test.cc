// Drawable links and the two rectangle queries, on small hand-made areas
// and on generated ones.

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/mapper/area_cache.h"
#include "connection_keys.h"
#include "support/map_generator.h"

namespace korvel::mapper {
namespace {

using map::ExitDirection;
namespace ce = connection_end;

// Checks how an area's exits become drawable links, and that the rectangle queries for rooms and
// links give what a plain scan of the area gives. Links are mostly compared as text keys without
// regard to order, so the order in which they were built does not matter. map_in_order puts the
// same rooms into maps that are walked in a different order, which changes the exit that is met
// first. Hand-made rooms then allow every expected link to be written out, and a generated area is
// queried with a repeatable series of boxes.
RoomMap map_in_order(const std::vector<RoomPtr>& list, bool reversed, std::size_t buckets) {
  RoomMap rooms;
  // The walk order of a hash map depends on its bucket count as well as on the order of insertion,
  // so the count is set before the first room goes in.
  rooms.rehash(buckets);
  if (reversed) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) rooms.insert_or_assign((*it)->room_number, *it);
  } else {
    for (const RoomPtr& r : list) rooms.insert_or_assign(r->room_number, r);
  }
  return rooms;
}

TEST(RoomConnectionTest, PairingDoesNotDependOnWhichExitIsVisitedFirst) {
  for (std::uint64_t seed : {1U, 2U, 3U}) {
    test::MapGeneratorOptions o;
    o.seed = seed;
    o.columns = 12;
    o.rows = 10;
    o.levels = 3;
    const AreaCache area = AreaCache::new_with_area(test::generate_area(o));
    const auto reference = keys(connect_all(area.id(), map_in_order(area.room_list().to_vector(), false, 1)).connections());
    std::size_t first_visits_differ = 0;
    for (const auto& [reversed, buckets] : {std::pair{true, 1U}, std::pair{false, 997U}, std::pair{true, 4099U}}) {
      const RoomMap rooms = map_in_order(area.room_list().to_vector(), reversed, buckets);
      // A reordered map tests something only if its walk really starts at another room. Such maps
      // are counted here, and each seed must have at least one.
      first_visits_differ += rooms.begin()->first != map_in_order(area.room_list().to_vector(), false, 1).begin()->first;
      EXPECT_EQ(keys(connect_all(area.id(), rooms).connections()), reference) << "seed " << seed;
    }
    EXPECT_GT(first_visits_differ, 0U);
    // With no two-way link in the area, the comparisons above would say nothing about pairing.
    const auto two_way = std::ranges::count_if(area.room_connections(), &RoomConnection::is_two_way);
    EXPECT_GT(two_way, 0);
  }
}

map::RoomWithDetails at(RoomNumber n, float x, float y, std::int32_t level = 0) {
  map::RoomWithDetails r;
  r.room_number = n;
  r.x = x;
  r.y = y;
  r.level = level;
  return r;
}

// An empty back leaves to_direction unset, as on the exits of room 4, none of which has a partner.
map::Exit link(std::uint8_t id, const map::AreaId& area, ExitDirection from, RoomNumber to,
               std::optional<ExitDirection> back) {
  map::Exit e;
  e.id.data[0] = id;
  e.from_direction = from;
  e.to_area_id = area;
  e.to_room_number = to;
  e.to_direction = back;
  return e;
}

TEST(RoomConnectionTest, LinksOfTheHandMadeCases) {
  map::AreaWithDetails doc;
  doc.area.id.value.data[0] = 1;
  const map::AreaId a = doc.area.id;
  // Room 3 has room 1's position but is one level up, so links between the two cross levels. Room
  // 4 stands apart and carries the exits that pair with nothing.
  map::RoomWithDetails r1 = at(1, 0, 0), r2 = at(2, 5, 0), r3 = at(3, 0, 0, 1), r4 = at(4, 9, 9);
  r1.exits = {link(1, a, ExitDirection::East, 2, ExitDirection::West), link(2, a, ExitDirection::Up, 3, ExitDirection::Down)};
  // Exits 1 and 3 mirror each other on one level and become a single link. Exits 2 and 4 mirror
  // each other too but cross levels, so each end keeps a link of its own.
  r2.exits = {link(3, a, ExitDirection::West, 1, ExitDirection::East)};
  r3.exits = {link(4, a, ExitDirection::Down, 1, ExitDirection::Up)};
  // The dashed style is set on one end only and the secret mark on one room only, so the expected
  // keys show what the link from each side makes of them.
  r3.exits[0].style = map::ExitStyle::Dashed;
  r3.is_secret = true;
  // Exit 5 leads back into its own room, exit 6 names a room that the area lacks, and exit 7 goes
  // to room 2, which has no exit back to room 4.
  r4.exits = {link(5, a, ExitDirection::North, 4, std::nullopt), link(6, a, ExitDirection::South, 7, std::nullopt),
              link(7, a, ExitDirection::East, 2, std::nullopt)};
  r4.exits.push_back(map::Exit{});
  r4.exits.back().id.data[0] = 8;
  r4.exits.back().to_unknown = true;
  r4.exits.back().to_area_token = "tok";
  doc.rooms = {r1, r2, r3, r4};
  const AreaCache area = AreaCache::new_with_area(doc);
  const std::multiset<std::string> want{
      "1:1=2:3 sfalse",  // East=1, West=3
      "1:4->3:5@1 ttrue strue y0 l0",
      "3:5->1:4@0 ttrue strue y1 l1",
      "4:0->self tfalse sfalse y0 l0",
      "4:2->area " + a.to_string() + " tfalse sfalse y0 l0",
      "4:1->2:13 tfalse sfalse y0 l0",
      "4:0->unknown tok tfalse sfalse y0 l0",
  };
  EXPECT_EQ(keys(area.room_connections()), want);

  std::vector<std::string> found;
  // The corners may come in either order; these cover x from 2 to 3 and y from -1 to 1. The link
  // from (0, 0) to (5, 0) runs through that box although both its rooms lie outside, which is why
  // the room query below finds none.
  area.with_room_connections_in(3, 1, 2, -1, [&](const RoomConnection& c) { found.push_back(key_of(c)); });
  EXPECT_EQ(found, (std::vector<std::string>{"1:1=2:3 sfalse"}));
  int rooms_found = 0;
  area.with_rooms_in(3, 1, 2, -1, [&](const RoomPtr&) { ++rooms_found; });
  EXPECT_EQ(rooms_found, 0);
}

// Takes any two opposite corners and counts the edges as inside, as the queries are expected to
// do.
bool in_box(float x, float y, float x0, float y0, float x1, float y1) {
  return x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1);
}

TEST(RoomConnectionTest, RectangleQueriesEqualALinearScan) {
  test::MapGeneratorOptions o;
  o.columns = 40;
  o.rows = 30;
  o.levels = 2;
  const AreaCache area = AreaCache::new_with_area(test::generate_area(o));
  std::uint64_t state = 99;
  // A fixed start value gives the same boxes on every run. The unsigned product simply wraps, and
  // the coordinates fall between -3 and 81.95 in steps of 0.05.
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>((state >> 33) % 1700) / 20.0F - 3.0F;
  };
  // The last two hold the whole area, exactly and with room to spare.
  std::vector<std::array<float, 4>> boxes{{0, 0, 0, 0}, {10, 10, 0, 0}, {2, 2, 4, 4}, {-5, -5, -1, -1}};
  for (int i = 0; i < 200; ++i) boxes.push_back({next(), next(), next(), next()});
  float max_x = 0, max_y = 0;
  for (const RoomPtr& r : area.room_list()) {
    max_x = std::max(max_x, r->x);
    max_y = std::max(max_y, r->y);
  }
  boxes.push_back({0, 0, max_x, max_y});
  boxes.push_back({-100, -100, 500, 500});
  for (const auto& [x0, y0, x1, y1] : boxes) {
    // Pointers are compared, so the query has to hand out the very rooms that the area's list
    // holds, not equal copies.
    std::set<const RoomCache*> got, want;
    area.with_rooms_in(x0, y0, x1, y1, [&](const RoomPtr& r) { got.insert(r.get()); });
    for (const RoomPtr& r : area.room_list()) {
      if (in_box(r->x, r->y, x0, y0, x1, y1)) want.insert(r.get());
    }
    EXPECT_EQ(got, want);
    // Asking for one level must give the plain answer narrowed to that level. The area is
    // generated with two levels, so 7 tries a number well beyond them.
    for (const std::int32_t level : {0, 1, 7}) {
      SCOPED_TRACE(level);
      std::set<const RoomCache*> on_level, want_on_level;
      area.with_rooms_in(level, x0, y0, x1, y1, [&](const RoomPtr& r) { on_level.insert(r.get()); });
      for (const RoomCache* r : want) {
        if (r->level == level) want_on_level.insert(r);
      }
      EXPECT_EQ(on_level, want_on_level);
    }

    // A multiset keeps repeats, so a link that the query reports twice makes the comparison fail.
    std::multiset<const RoomConnection*> links, scan;
    area.with_room_connections_in(x0, y0, x1, y1, [&](const RoomConnection& c) { links.insert(&c); });
    for (const RoomConnection& c : area.room_connections()) {
      // A link without a drawn far end counts as the point it starts from. Others are tested by
      // the box around both ends, not by the line: a link from (0, 0) to (4, 4) counts for the
      // rectangle (3, 0) to (4, 1), which its line misses.
      Point far = c.from_position;
      if (const auto* s = std::get_if<ce::SameLevel>(&c.to)) far = s->to_position;
      if (const auto* l = std::get_if<ce::OtherLevel>(&c.to)) far = l->to_position;
      const bool overlaps = std::max(c.from_position.x, far.x) >= std::min(x0, x1) &&
                            std::min(c.from_position.x, far.x) <= std::max(x0, x1) &&
                            std::max(c.from_position.y, far.y) >= std::min(y0, y1) &&
                            std::min(c.from_position.y, far.y) <= std::max(y0, y1);
      if (overlaps) scan.insert(&c);
    }
    EXPECT_EQ(links, scan);
    for (const std::int32_t level : {0, 1, 7}) {
      SCOPED_TRACE(level);
      std::multiset<const RoomConnection*> on_level, scan_on_level;
      area.with_room_connections_in(level, x0, y0, x1, y1, [&](const RoomConnection& c) { on_level.insert(&c); });
      for (const RoomConnection* c : scan) {
        // A link belongs to the level it starts on, so one that crosses levels is not found under
        // its far end's level.
        if (c->from_level == level) scan_on_level.insert(c);
      }
      EXPECT_EQ(on_level, scan_on_level);
    }
  }
}

}  // namespace
}  // namespace korvel::mapper
