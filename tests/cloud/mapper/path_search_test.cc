// The two searches against a plain Dijkstra's, their exclusion exemptions,
// ownership costs and the expansion budget.

#include <map>
#include <queue>

#include <gtest/gtest.h>

#include "cloud/mapper/generated_atlas.h"

namespace korvel::mapper {
namespace {

// Checks the atlas's path search and its nearest-tagged-room search against a reference worked out
// in the test itself. dijkstra gives the cheapest cost of each room within reach, and walk_cost
// prices the path that the search returned. Costs are compared rather than rooms, so that either
// of two equally cheap paths passes. may_enter and step_cost hold the entry and price rules for
// both helpers, so a change of these rules in the search has to be made there too. The tests on
// hand-built areas instead spell out the expected path, or the number of rooms expanded.
struct KeyLess {
  bool operator()(const RoomKey& a, const RoomKey& b) const {
    return std::tie(a.area_id.value, a.room_number) < std::tie(b.area_id.value, b.room_number);
  }
};

// The allowed list stands for the search's exemption: the area of the start, and that of the goal
// where there is one, may be entered even when excluded.
bool may_enter(const AtlasCache& atlas, const AreaId& to, const std::vector<AreaId>& allowed) {
  return !atlas.area_is_excluded(to) || std::ranges::find(allowed, to) != allowed.end();
}

// The price depends on the area being entered, not the one being left: weight 1 into an area that
// is not owned costs 4. to_area_id is dereferenced unchecked, so callers must rule out an empty
// one first.
float step_cost(const AtlasCache& atlas, const ExitCache& e) {
  return atlas.is_owned(*e.to_area_id) ? e.weight : e.weight * 4.0F;
}

// Every room's cheapest cost from the start, the textbook way.
std::map<RoomKey, float, KeyLess> dijkstra(const AtlasCache& atlas, const RoomKey& start,
                                           const std::vector<AreaId>& allowed) {
  // A room is in this map exactly when it has been reached, so callers can also use contains() to
  // ask whether a room is reachable. The start is in from the outset, whether or not the atlas has
  // such a room.
  std::map<RoomKey, float, KeyLess> best{{start, 0.0F}};
  using Item = std::pair<float, RoomKey>;
  // A priority_queue keeps its largest item on top, so the comparison is turned round to pop the
  // cheapest first. It looks at the cost alone, as the order among equal costs does not change the
  // result.
  const auto after = [](const Item& a, const Item& b) { return a.first > b.first; };
  std::priority_queue<Item, std::vector<Item>, decltype(after)> queue(after);
  queue.push({0.0F, start});
  while (!queue.empty()) {
    const auto [cost, key] = queue.top();
    queue.pop();
    // The queue cannot lower an entry in place, so a room found again more cheaply is pushed a
    // second time. If it was queued at 8 and then at 3, the 3 is popped first and the stale 8 is
    // skipped here.
    if (cost > best[key]) continue;
    const RoomPtr room = atlas.find_room(key);
    // A room that an exit names but the atlas does not hold keeps its cost in best; it just has no
    // exits to follow.
    if (!room) continue;
    for (const ExitCache& e : room->exits) {
      // An exit without a full destination leads nowhere. The two checks come first because
      // may_enter's argument, step_cost and the key below all dereference these fields.
      if (!e.to_area_id || !e.to_room_number || !may_enter(atlas, *e.to_area_id, allowed)) continue;
      const RoomKey to{*e.to_area_id, *e.to_room_number};
      const float next = cost + step_cost(atlas, e);
      const auto it = best.find(to);
      // The comparison is strict, so a way that is only as cheap is not queued again. That also
      // lets a loop of free steps come to an end.
      if (it == best.end() || next < it->second) {
        best[to] = next;
        queue.push({next, to});
      }
    }
  }
  return best;
}

// The path's cost, or -1 when two neighbours of it are not joined by an
// exit the search may take.
float walk_cost(const AtlasCache& atlas, const std::vector<RoomKey>& path, const std::vector<AreaId>& allowed) {
  float total = 0.0F;
  // Written as i + 1 < size because size() is unsigned: size() - 1 would wrap round on an empty
  // path. An empty path or a single room costs 0.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const RoomPtr room = atlas.find_room(path[i]);
    // Only rooms that are left get looked up, so a path may end in a room that is not loaded but
    // may not pass through one.
    if (!room) return -1.0F;
    // Several exits can join the same two rooms, and the cheapest is the one that counts. -1 means
    // none found yet, which works as long as step costs are not negative.
    float cheapest = -1.0F;
    for (const ExitCache& e : room->exits) {
      // An empty optional never equals a value, so once this matches, to_area_id can be
      // dereferenced.
      if (e.to_area_id == path[i + 1].area_id && e.to_room_number == path[i + 1].room_number &&
          may_enter(atlas, *e.to_area_id, allowed)) {
        const float c = step_cost(atlas, e);
        if (cheapest < 0 || c < cheapest) cheapest = c;
      }
    }
    if (cheapest < 0) return -1.0F;
    total += cheapest;
  }
  return total;
}

// An atlas and its documents are generated separately from these options, so tests that use both
// depend on equal options giving equal rooms.
test::GeneratedAtlasOptions atlas_options() {
  test::GeneratedAtlasOptions o;
  o.areas = 4;
  o.area.columns = 10;
  o.area.rows = 9;
  o.area.levels = 2;
  return o;
}

TEST(PathSearchTest, PathsEqualAPlainDijkstra) {
  auto docs = test::generated_area_documents(atlas_options());
  docs[2].area.access = map::AreaAccess{};  // shared: every step into it costs four times
  AreaMap areas;
  for (auto& d : docs) areas.emplace(d.area.id, std::make_shared<const AreaCache>(AreaCache::new_with_area(d)));
  // With nothing excluded, the allowed list makes no difference, which is why a single run with an
  // empty list can price every goal below.
  const AtlasCache atlas = AtlasCache::new_with_exclusions(areas, {});
  const RoomKey start{docs[0].area.id, 1};
  const auto best = dijkstra(atlas, start, {});
  std::size_t found = 0;
  for (const auto& d : docs) {
    for (const auto& r : d.rooms) {
      const RoomKey goal{d.area.id, r.room_number};
      const std::vector<AreaId> allowed{start.area_id, goal.area_id};
      const auto reference = dijkstra(atlas, start, allowed).contains(goal);
      const PathResult got = atlas.get_path_between_rooms(start, goal);
      // The reference settles whether a goal can be reached. Outcomes are compared before the path
      // is read, as an unreachable goal has no cost in best.
      ASSERT_EQ(got.outcome == SearchOutcome::Found, reference);
      if (!reference) {
        EXPECT_EQ(got.outcome, SearchOutcome::Unreachable);
        continue;
      }
      ++found;
      // front() and back() are undefined on an empty vector, so the test has to stop here rather
      // than carry on.
      ASSERT_FALSE(got.path.empty());
      EXPECT_EQ(got.path.front(), start);
      EXPECT_EQ(got.path.back(), goal);
      // This checks two things at once: a path with a gap is priced at -1, and a detour costs more
      // than the reference.
      EXPECT_FLOAT_EQ(walk_cost(atlas, got.path, allowed), best.at(goal));
    }
  }
  // Keeps the loop from passing on next to nothing: with four areas, more than 200 goals must have
  // been found.
  EXPECT_GT(found, docs.size() * 50);
}

TEST(PathSearchTest, NearestTaggedRoomIsAsNearAsAnyMatch) {
  const AtlasCache atlas = test::generated_atlas(atlas_options());
  const auto docs = test::generated_area_documents(atlas_options());
  const RoomKey start{docs[1].area.id, 40};
  // A tag search has no goal area to exempt, so only the start's own area is allowed.
  const auto best = dijkstra(atlas, start, {start.area_id});
  struct Case {
    std::vector<std::string> required, excluded;
  };
  // The cases cover a tag with spaces and in lower case, two tags required together, an excluded
  // tag alone, and both lists at once.
  for (const Case& c : {Case{{" shop "}, {}}, Case{{"SHOP", "BANK"}, {}}, Case{{}, {"shop"}}, Case{{"INN"}, {"shop"}}}) {
    // The expected distance is found by trying every room within reach. It stays at -1 when no
    // room fits, and the search must then return no room either.
    float nearest = -1.0F;
    for (const auto& [key, cost] : best) {
      const RoomPtr room = atlas.find_room(key);
      // best can hold rooms that exits name but the atlas lacks. They have no tags to look at, so
      // they are left out, even where only excluded tags are given.
      if (!room) continue;
      bool ok = true;
      for (const auto& t : c.required) ok &= room->has_tag(t);
      for (const auto& t : c.excluded) ok &= !room->has_tag(t);
      if (ok && (nearest < 0 || cost < nearest)) nearest = cost;
    }
    const NearestResult got = atlas.find_nearest_room_matching_tags(start, c.required, c.excluded);
    ASSERT_EQ(got.room.has_value(), nearest >= 0);
    if (got.room) {
      // Several rooms may be equally near, so the distance is compared and not the room itself.
      EXPECT_FLOAT_EQ(best.at(*got.room), nearest);
    }
  }
  // Both lists hold only blanks. The search must answer with no room here, rather than treat the
  // blanks as no condition, which the start itself would meet.
  EXPECT_FALSE(atlas.find_nearest_room_matching_tags(start, {" "}, {"\t"}).room);
  // Stored in lower case, so never matched.
  EXPECT_EQ(atlas.find_nearest_room_matching_tags(start, {"temple"}, {}).outcome, SearchOutcome::Unreachable);
}

// Makes an exit that goes one way only; a way back needs an exit of its own. Only the first byte
// of the id is set, so each exit of a test passes a different number.
map::Exit to(std::uint8_t id, const AreaId& area, RoomNumber n, float weight = 1.0F) {
  map::Exit e;
  e.id.data[0] = id;
  e.to_area_id = area;
  e.to_room_number = n;
  e.weight = weight;
  return e;
}

TEST(PathSearchTest, ExclusionsAndTheirExemptions) {
  map::AreaWithDetails a, b, c;
  // The first id byte serves as the area's number, and it is what via_areas lists below.
  a.area.id.value.data[0] = 1;
  b.area.id.value.data[0] = 2;
  c.area.id.value.data[0] = 3;
  const AreaId A = a.area.id, B = b.area.id, C = c.area.id;
  // a1 -> b1 -> c1, and a2 -> c1 directly at a high cost; c1 -> a1 back.
  a.rooms.resize(2);
  a.rooms[0].room_number = 1;
  a.rooms[0].exits = {to(1, B, 1), to(2, A, 2)};
  a.rooms[1].room_number = 2;
  // The weight of 10 makes the way through a2 cost 11 against 2 through b1, so it is taken only
  // when B is closed.
  a.rooms[1].exits = {to(3, C, 1, 10.0F)};
  b.rooms.resize(1);
  b.rooms[0].room_number = 1;
  b.rooms[0].exits = {to(4, C, 1)};
  c.rooms.resize(1);
  c.rooms[0].room_number = 1;
  c.rooms[0].exits = {to(5, A, 1)};
  AreaMap areas;
  // The areas are built once and shared by all cases; only the exclusions change from atlas to
  // atlas.
  for (auto* d : {&a, &b, &c}) areas.emplace(d->area.id, std::make_shared<const AreaCache>(AreaCache::new_with_area(*d)));

  struct Case {
    const char* name;
    AreaIdSet disabled, scoped;
    RoomKey from, goal;
    std::vector<RoomNumber> via_areas;  // area byte of each room on the path; empty for none
  };
  // In the re-entry case a2 can reach a1 only by way of c1, so the path leaves A and comes back:
  // 1, 3, 1. In the last case c1's one exit leads to a1, and A is neither the start's nor the
  // goal's area, so no path is left.
  const std::vector<Case> cases{
      {"open", {}, {}, {A, 1}, {C, 1}, {1, 2, 3}},
      {"middle disabled: the long way", {B}, {}, {A, 1}, {C, 1}, {1, 1, 3}},
      {"middle scoped out: the long way", {}, {B}, {A, 1}, {C, 1}, {1, 1, 3}},
      {"goal's area excluded is still entered", {C}, {}, {A, 1}, {C, 1}, {1, 2, 3}},
      {"start's area excluded is re-entered", {A}, {}, {A, 2}, {A, 1}, {1, 3, 1}},
      {"goal inside an excluded middle", {}, {B}, {A, 1}, {B, 1}, {1, 2}},
      {"only way is through an excluded area", {A}, {}, {C, 1}, {B, 1}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // An area can be shut out by the first set or by the last. The set of atlas ids between them
    // stays empty, so the cases test areas alone.
    Exclusions ex{std::make_shared<const AreaIdSet>(k.disabled), std::make_shared<const AtlasIdSet>(),
                  std::make_shared<const AreaIdSet>(k.scoped)};
    const AtlasCache atlas = AtlasCache::new_with_exclusions(areas, ex);
    const PathResult got = atlas.get_path_between_rooms(k.from, k.goal);
    std::vector<RoomNumber> via;
    // Area bytes are enough to tell the routes apart: a1, a2, c1 reads 1, 1, 3, while a1, b1, c1
    // reads 1, 2, 3. A failed search leaves via empty, as the last case expects.
    for (const RoomKey& key : got.path) via.push_back(key.area_id.value.data[0]);
    EXPECT_EQ(via, k.via_areas);
  }
}

TEST(PathSearchTest, EdgeCasesOfStartGoalAndWeights) {
  const AtlasCache atlas = test::generated_atlas(atlas_options());
  const auto docs = test::generated_area_documents(atlas_options());
  const AreaId first = docs[0].area.id;
  const RoomKey nowhere{first, 100000};
  // When start and goal are the same, the answer is that one room, even though the atlas does not
  // hold it.
  EXPECT_EQ(atlas.get_path_between_rooms(nowhere, nowhere).path, std::vector<RoomKey>{nowhere});
  EXPECT_EQ(atlas.get_path_between_rooms(nowhere, RoomKey{first, 1}).outcome, SearchOutcome::Unreachable);
  // Every room of the atlas reachable from room 1 is expanded before the
  // search gives up on a goal it cannot reach.
  const PathResult unreachable = atlas.get_path_between_rooms(RoomKey{first, 1}, nowhere);
  EXPECT_EQ(unreachable.outcome, SearchOutcome::Unreachable);
  // The goal lies in the start's own area, so that area alone is exempt. The counts agree only if
  // the search expands each reachable room once.
  const std::size_t reachable = dijkstra(atlas, RoomKey{first, 1}, {first}).size();
  EXPECT_EQ(unreachable.expanded, reachable);
  // The last argument limits the expansions. The search must stop at exactly 25, say so with its
  // own outcome and give no partial path; this takes more than 25 rooms within reach of room 1.
  const PathResult cut = atlas.get_path_between_rooms(RoomKey{first, 1}, nowhere, 25);
  EXPECT_EQ(cut.outcome, SearchOutcome::BudgetExhausted);
  EXPECT_EQ(cut.expanded, 25U);
  EXPECT_TRUE(cut.path.empty());
}

TEST(PathSearchTest, RoomsNamedButNotLoadedEndPathsAndLeadNowhere) {
  map::AreaWithDetails a;
  a.area.id.value.data[0] = 1;
  const AreaId A = a.area.id;
  AreaId B;
  B.value.data[0] = 2;  // no such area is loaded
  // a1 -> a2; a1 -> a7 and a2 -> a7 (not loaded); a2 -> b3 (area not loaded).
  a.rooms.resize(2);
  a.rooms[0].room_number = 1;
  a.rooms[0].exits = {to(1, A, 2), to(2, A, 7)};
  a.rooms[1].room_number = 2;
  // The weight of 5 makes a7 cost 6 by way of a2 against 1 directly, so the expected path has just
  // two rooms.
  a.rooms[1].exits = {to(3, B, 3), to(4, A, 7, 5.0F)};
  AreaMap areas;
  areas.emplace(A, std::make_shared<const AreaCache>(AreaCache::new_with_area(a)));
  const AtlasCache atlas = AtlasCache::new_with_exclusions(areas, {});
  struct Case {
    const char* name;
    RoomKey goal;
    std::vector<RoomKey> path;
  };
  const std::vector<Case> cases{
      {"a missing room of a loaded area, by the cheaper exit", {A, 7}, {{A, 1}, {A, 7}}},
      {"a room of an area not loaded", {B, 3}, {{A, 1}, {A, 2}, {B, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(atlas.get_path_between_rooms({A, 1}, c.goal).path, c.path);
  }
  // Such rooms are expanded (they count against the budget) but have no
  // exits to follow.
  const PathResult none = atlas.get_path_between_rooms({A, 1}, {A, 9});
  EXPECT_EQ(none.outcome, SearchOutcome::Unreachable);
  // The four are a1, a2, a7 and b3. No exit names a9, so it is never among them.
  EXPECT_EQ(none.expanded, 4U);
}

TEST(PathSearchTest, OwnStepsAreCheaperAndNegativeCyclesEnd) {
  map::AreaWithDetails mine, theirs;
  mine.area.id.value.data[0] = 1;
  theirs.area.id.value.data[0] = 2;
  // An access record that grants nothing makes the area not owned, so steps into it cost four
  // times their weight.
  theirs.area.access = map::AreaAccess{};
  const AreaId M = mine.area.id, T = theirs.area.id;
  // 1 -> 2 -> 3 -> 4 through own rooms (cost 3); 1 -> theirs 1 -> 4 (4 + 1).
  mine.rooms.resize(4);
  for (int i = 0; i < 4; ++i) mine.rooms[static_cast<std::size_t>(i)].room_number = i + 1;
  mine.rooms[0].exits = {to(1, T, 1), to(2, M, 2)};
  mine.rooms[1].exits = {to(3, M, 3)};
  mine.rooms[2].exits = {to(4, M, 4)};
  theirs.rooms.resize(2);
  theirs.rooms[0].room_number = 1;
  theirs.rooms[0].exits = {to(5, M, 4), to(6, T, 2, -1.0F)};
  theirs.rooms[1].room_number = 2;
  theirs.rooms[1].exits = {to(7, T, 1, -1.0F)};
  AreaMap areas;
  for (auto* d : {&mine, &theirs}) areas.emplace(d->area.id, std::make_shared<const AreaCache>(AreaCache::new_with_area(*d)));
  const AtlasCache atlas = AtlasCache::new_with_exclusions(areas, {});
  const PathResult own = atlas.get_path_between_rooms({M, 1}, {M, 4});
  // By weight alone the way through their room would win, 2 against 3. Priced by owner it costs 5
  // against 3, so four rooms on the path show that ownership was counted.
  EXPECT_EQ(own.path.size(), 4U);
  // Their two rooms lead to each other at weight -1, a loop the start is not
  // on. Such steps are free: every search ends, and a goal on the loop gets
  // a path that does not go round it.
  const PathResult cycle = atlas.get_path_between_rooms({T, 1}, {M, 99}, 1000);
  EXPECT_EQ(cycle.outcome, SearchOutcome::Unreachable);
  // Their two rooms and room 4 of mine, each expanded once. A search that kept going round the
  // loop would have used up the budget of 1000 instead.
  EXPECT_EQ(cycle.expanded, 3U);
  for (const RoomNumber goal : {1, 2}) {
    SCOPED_TRACE(goal);
    const PathResult onto = atlas.get_path_between_rooms({M, 1}, {T, goal});
    ASSERT_EQ(onto.outcome, SearchOutcome::Found);
    std::vector<RoomKey> expected{{M, 1}, {T, 1}};
    // Room 2 of theirs is entered only from room 1, so the path gains one room and names neither
    // of them twice.
    if (goal == 2) expected.push_back({T, 2});
    EXPECT_EQ(onto.path, expected);
  }
}

}  // namespace
}  // namespace korvel::mapper
