// An area edited room by room answers every query as the same area built
// whole: its rooms, connections and pairing, rectangle and level queries,
// secret mark, paths, and the atlas indexes that follow its rooms.

#include <array>
#include <functional>
#include <set>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/mapper/atlas_cache.h"
#include "connection_keys.h"
#include "support/map_generator.h"

namespace korvel::mapper {
namespace {

using map::ExitDirection;

// key_of with the ends' rooms and places: a link left pointing at a room's
// old record or position differs here.
std::string placed_key(const RoomConnection& c) {
  // The address stands for the exact room record, so an equal copy of the same room still gives a
  // different key.
  std::vector<std::string> ends{fmt::format("{}/{},{}", static_cast<const void*>(c.from_room.get()),
                                            c.from_position.x, c.from_position.y)};
  const auto far = [&](const auto& to) {
    ends.push_back(fmt::format("{}/{},{}", static_cast<const void*>(to.to_room.get()), to.to_position.x,
                               to.to_position.y));
  };
  // These two kinds of end carry a room and a position of their own. For the others the key holds
  // the near end alone, next to what key_of gives.
  if (const auto* s = std::get_if<ce::SameLevel>(&c.to)) far(*s);
  if (const auto* o = std::get_if<ce::OtherLevel>(&c.to)) far(*o);
  // A two-way link may be stored from either of its rooms. Sorting the ends gives one key
  // whichever side it was built from.
  std::ranges::sort(ends);
  std::string key = key_of(c);
  for (const std::string& e : ends) key += " " + e;
  return key;
}

// Collects the keys of the links a query visits. Being a multiset it ignores order but keeps
// repeats, so a link reported twice by one side and once by the other is a difference.
template <class Query>
std::multiset<std::string> links_of(Query&& query) {
  std::multiset<std::string> out;
  query([&](const RoomConnection& c) { out.insert(placed_key(c)); });
  return out;
}

// Collects the rooms a query visits by address, without regard to order or repeats.
template <class Query>
std::set<const RoomCache*> rooms_of(Query&& query) {
  std::set<const RoomCache*> out;
  query([&](const RoomPtr& r) { out.insert(r.get()); });
  return out;
}

AtlasCache atlas_with(const AreaCache& area) {
  return AtlasCache::new_with_exclusions(AreaMap{{area.id(), std::make_shared<const AreaCache>(area)}}, {});
}

// Makes search results comparable whatever order they come in; rooms count as equal only if they
// are the same record.
std::set<std::pair<std::string, const RoomCache*>> hits(const std::vector<RoomHit>& found) {
  std::set<std::pair<std::string, const RoomCache*>> out;
  for (const RoomHit& h : found) out.emplace(h.area_id.to_string(), h.room.get());
  return out;
}

// `before` is what the edit started from: the atlas moved from its
// snapshot must find the edited rooms as one built whole does.
void expect_same(const AreaCache& got, const AreaCache& want, const AreaCache& before) {
  // The order of the list counts here, not just its content. A failed ASSERT leaves this helper
  // alone and not the test, which is why callers that go on from one edit to the next check
  // HasFatalFailure() afterwards.
  ASSERT_EQ(got.room_list(), want.room_list());
  ASSERT_EQ(got.rooms().size(), want.rooms().size());
  for (const auto& [number, room] : want.rooms()) EXPECT_EQ(got.get_room(number), room) << number;
  EXPECT_EQ(got.rev(), want.rev());
  EXPECT_EQ(got.max_room_number(), want.max_room_number());
  EXPECT_EQ(got.has_secrets(), want.has_secrets());
  const auto all = [](const AreaCache& a) {
    return links_of([&](auto visit) {
      for (const RoomConnection& c : a.room_connections()) visit(c);
    });
  };
  ASSERT_EQ(all(got), all(want));

  // Level 99 is one that no edit in these tests puts a room on, so a query for a missing level is
  // compared as well.
  std::set<std::int32_t> levels{99};
  for (const RoomPtr& r : want.room_list()) levels.insert(r->level);
  // A wide box, a single point, an ordinary box, and one whose corners come in reverse order. The
  // random boxes added below can be reversed too.
  std::vector<std::array<float, 4>> boxes{{-100, -100, 100, 100}, {0, 0, 0, 0}, {3, 2, 9, 7}, {15, 11, 4, -1}};
  std::uint64_t state = 7;
  const auto next = [&] {
    // A linear congruential step that wraps at 64 bits, from a fixed start, so every run asks
    // about the same boxes. The high bits are used because the low ones of such a generator repeat
    // quickly. A remainder of 0 gives -2.0 and 499 gives 22.95.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>((state >> 33) % 500) / 20.0F - 2.0F;
  };
  for (int i = 0; i < 30; ++i) boxes.push_back({next(), next(), next(), next()});
  for (const auto& [x0, y0, x1, y1] : boxes) {
    SCOPED_TRACE(fmt::format("box {} {} {} {}", x0, y0, x1, y1));
    EXPECT_EQ(rooms_of([&](auto v) { got.with_rooms_in(x0, y0, x1, y1, v); }),
              rooms_of([&](auto v) { want.with_rooms_in(x0, y0, x1, y1, v); }));
    EXPECT_EQ(links_of([&](auto v) { got.with_room_connections_in(x0, y0, x1, y1, v); }),
              links_of([&](auto v) { want.with_room_connections_in(x0, y0, x1, y1, v); }));
    for (const std::int32_t l : levels) {
      EXPECT_EQ(rooms_of([&](auto v) { got.with_rooms_in(l, x0, y0, x1, y1, v); }),
                rooms_of([&](auto v) { want.with_rooms_in(l, x0, y0, x1, y1, v); }))
          << "level " << l;
      EXPECT_EQ(links_of([&](auto v) { got.with_room_connections_in(l, x0, y0, x1, y1, v); }),
                links_of([&](auto v) { want.with_room_connections_in(l, x0, y0, x1, y1, v); }))
          << "level " << l;
      // The connections out of the area or to an unknown map, kept apart.
      const auto outward = links_of([&](auto v) { want.with_outward_connections_in(l, x0, y0, x1, y1, v); });
      EXPECT_EQ(links_of([&](auto v) { got.with_outward_connections_in(l, x0, y0, x1, y1, v); }), outward)
          << "level " << l;
      // The outward query is also held against the general one: filtered down to other areas and
      // unknown maps, the general query must give the same links. This is checked on the whole
      // build, to which the patched one was just compared.
      EXPECT_EQ(outward, links_of([&](auto v) {
                  want.with_room_connections_in(l, x0, y0, x1, y1, [&](const RoomConnection& c) {
                    if (std::holds_alternative<connection_end::OtherArea>(c.to) ||
                        std::holds_alternative<connection_end::Unknown>(c.to)) {
                      v(c);
                    }
                  });
                }))
          << "level " << l;
    }
  }

  const AtlasCache patched = atlas_with(before).insert_area(got.id(), std::make_shared<const AreaCache>(got));
  const AtlasCache whole = atlas_with(want);
  // Asks with the texts from before the edit as well as those after it. A retitled or deleted room
  // must no longer be found under its old text, which the new rooms alone would not show.
  std::vector<RoomPtr> asked = before.room_list().to_vector();
  asked.insert(asked.end(), want.room_list().begin(), want.room_list().end());
  for (const RoomPtr& r : asked) {
    EXPECT_EQ(hits(patched.rooms_by_text(r->title_and_description())),
              hits(whole.rooms_by_text(r->title_and_description())));
    EXPECT_EQ(hits(patched.rooms_by_exits_and_text(r->visible_exits, r->title_and_description())),
              hits(whole.rooms_by_exits_and_text(r->visible_exits, r->title_and_description())));
    if (r->external_id) {
      const auto a = patched.room_by_external_id(*r->external_id);
      const auto b = whole.room_by_external_id(*r->external_id);
      // A miss on both sides counts as agreement, and a hit must be the same room record.
      EXPECT_EQ(a ? a->room.get() : nullptr, b ? b->room.get() : nullptr);
    }
  }
  const RoomList& list = want.room_list();
  // Pairs every 37th room with its mirror from the end of the list: with 100 rooms these are 0 and
  // 99, 37 and 62, 74 and 25. Writing the bound as i + 1 keeps an empty list from wrapping around
  // below zero.
  for (std::size_t i = 0; i + 1 < list.size(); i += 37) {
    const RoomKey from{want.id(), list[i]->room_number};
    const RoomKey to{want.id(), list[list.size() - 1 - i]->room_number};
    const PathResult a = patched.get_path_between_rooms(from, to);
    const PathResult b = whole.get_path_between_rooms(from, to);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.path, b.path);
  }
}

// The same changes made the whole way.
AreaCache rebuilt(const AreaCache& area, const std::vector<RoomChange>& changes, RoomNumber highest) {
  RoomMap rooms = area.rooms();
  // Every number named by a change leaves the list first, and the rooms that are set then go to
  // the end in the order of the changes. The patched area must arrive at this same order. A number
  // should appear once in a batch, since each change with a room appends an entry.
  std::set<RoomNumber> named;
  for (const RoomChange& c : changes) named.insert(c.number);
  std::vector<RoomPtr> list;
  for (const RoomPtr& r : area.room_list()) {
    if (!named.contains(r->room_number)) list.push_back(r);
  }
  for (const RoomChange& c : changes) {
    if (c.room) {
      rooms.insert_or_assign(c.number, c.room);
      list.push_back(c.room);
    } else {
      rooms.erase(c.number);
    }
  }
  // The highest number is passed in and not worked out here, so both ways of building start from
  // the same value.
  return area.rebuild_room_state(std::move(rooms), std::move(list), highest);
}

// The id names the kind of edit, the target and the direction: an edit
// made again replaces its exit, and no two rooms' exits share an id (a
// builder takes an exit it has seen by id as drawn already).
ExitCache exit_into(std::uint8_t id, const AreaId& area, ExitDirection from, RoomNumber to,
                    std::optional<ExitDirection> back) {
  ExitCache e;
  e.id.data[0] = 0xee;
  e.id.data[1] = id;
  // The target goes in as four bytes, lowest first: 500 is 0x1F4, so byte 2 holds 0xF4 and byte 3
  // holds 0x01. The unsigned copy gives a negative room number well-defined bytes as well.
  const auto target = static_cast<std::uint32_t>(to);
  for (int b = 0; b < 4; ++b) e.id.data[2 + b] = static_cast<std::uint8_t>(target >> (8 * b));
  e.id.data[6] = static_cast<std::uint8_t>(from);
  e.from_direction = from;
  e.to_area_id = area;
  e.to_room_number = to;
  e.to_direction = back;
  return e;
}

// A copy of room `n` changed by `change`; nothing when the area lacks it.
template <class Change>
std::vector<RoomChange> edit(const AreaCache& area, RoomNumber n, Change&& change) {
  const RoomPtr room = area.get_room(n);
  if (!room) return {};
  // Records are shared between versions of the area and are const, so the change is made on a
  // copy. The room thus becomes a new record even if `change` leaves it as it was.
  RoomCache copy = *room;
  change(copy);
  // The callbacks edit the exit list directly, so the bits derived from it have to be worked out
  // again before the record is frozen.
  copy.visible_exits = visible_exits_of(copy.exits);
  return {RoomChange{n, std::make_shared<const RoomCache>(std::move(copy))}};
}

// An exit of `area` whose target holds the reverse, when `paired`, or
// holds none.
std::optional<std::pair<RoomNumber, std::size_t>> exit_where(const AreaCache& area, bool paired) {
  for (const RoomPtr& r : area.room_list()) {
    for (std::size_t i = 0; i < r->exits.size(); ++i) {
      const ExitCache& e = r->exits[i];
      // Exits out of the area, without a full target, or into their own room cannot serve as half
      // of a pair between two rooms, so they are passed over whichever kind is asked for.
      if (e.to_area_id != area.id() || !e.to_room_number || !e.to_direction || *e.to_room_number == r->room_number) {
        continue;
      }
      const RoomPtr to = area.get_room(*e.to_room_number);
      if (!to) continue;
      // The reverse must match on three points. For an exit leaving room 1 by North and arriving
      // in room 2 at South, room 2 needs one that leaves by South, leads to room 1 and arrives at
      // North.
      const bool back = std::ranges::any_of(to->exits, [&](const ExitCache& c) {
        return c.to_room_number == r->room_number && c.to_direction == e.from_direction &&
               c.from_direction == *e.to_direction;
      });
      // The first match in list order. The index is into the exits of this version of the room and
      // is of no use after they have been edited.
      if (back == paired) return std::pair{r->room_number, i};
    }
  }
  return std::nullopt;
}

// The changes are worked out from whatever area is passed in, so one edit can be tried on the
// generated area and on the outcome of others. An empty result means that it does not apply there.
struct Edit {
  const char* name;
  std::function<std::vector<RoomChange>(const AreaCache&)> changes;
};

// The order matters to the test that runs them one on another: an exit into room 500 comes before
// room 500 is made, the exit into another area before it is dropped, and the secret marks before
// all of them are cleared.
std::vector<Edit> edits() {
  return {
      {"move a room", [](const AreaCache& a) { return edit(a, 20, [](RoomCache& r) { r.x += 3.5F, r.y -= 1.0F; }); }},
      {"retitle a room", [](const AreaCache& a) { return edit(a, 21, [](RoomCache& r) { r.title = "Other"; }); }},
      {"drop a room's first exit",
       [](const AreaCache& a) { return edit(a, 22, [](RoomCache& r) { r.exits.erase(r.exits.begin()); }); }},
      {"give a one-way exit its reverse",
       [](const AreaCache& a) -> std::vector<RoomChange> {
         const auto found = exit_where(a, false);
         if (!found) return {};
         const ExitCache e = a.get_room(found->first)->exits[found->second];
         // The change is made to the target room and not to the one found: its new exit leaves
         // where the found one arrives and arrives where that one leaves. The link must become
         // two-way although one of its rooms was not edited.
         return edit(a, *e.to_room_number, [&](RoomCache& r) {
           r = r.upsert_exit(exit_into(1, a.id(), *e.to_direction, found->first, e.from_direction));
         });
       }},
      {"break a pair", [](const AreaCache& a) -> std::vector<RoomChange> {
         const auto found = exit_where(a, true);
         if (!found) return {};
         // Only the arrival side changes and the target stays. An exit that arrived at South now
         // arrives at Other, so the reverse exit leaving by South no longer matches it.
         return edit(a, found->first, [&](RoomCache& r) { r.exits[found->second].to_direction = ExitDirection::Other; });
       }},
      {"exit into another area", [](const AreaCache& a) {
         return edit(a, 23, [](RoomCache& r) {
           AreaId other;
           other.value.data[3] = 9;
           r = r.upsert_exit(exit_into(2, other, ExitDirection::Northeast, 5, ExitDirection::Southwest));
         });
       }},
      {"exit to an unknown map", [](const AreaCache& a) {
         return edit(a, 19, [](RoomCache& r) {
           // The helper wants an area and a room, so both are given as fillers and then cleared.
           // What remains is an exit that says no more than that it leads to an unknown map.
           ExitCache e = exit_into(7, AreaId{}, ExitDirection::West, 0, std::nullopt);
           e.to_area_id.reset();
           e.to_room_number.reset();
           e.to_unknown = true;
           r = r.upsert_exit(std::move(e));
         });
       }},
      {"drop the exit into another area", [](const AreaCache& a) {
         return edit(a, 23, [](RoomCache& r) {
           // The bytes 0xee and 2 single out the exit that the earlier edit gave this room. Tried
           // alone, without that edit, the change still puts a new record in the room's place.
           std::erase_if(r.exits, [](const ExitCache& e) { return e.id.data[0] == 0xee && e.id.data[1] == 2; });
         });
       }},
      {"cut an exit's target", [](const AreaCache& a) {
         return edit(a, 24, [](RoomCache& r) {
           // front() requires the room to have an exit, as do the edits that erase the first one
           // or mark the last one.
           r.exits.front().to_area_id.reset();
           r.exits.front().to_room_number.reset();
         });
       }},
      {"exit into a room not yet made", [](const AreaCache& a) {
         return edit(a, 25, [&](RoomCache& r) {
           // No room 500 exists when this is first applied, so the link has a target number but no
           // room behind it. The next edit supplies the room, and the link must then be completed
           // from that side.
           r = r.upsert_exit(exit_into(3, a.id(), ExitDirection::In, 500, ExitDirection::Out));
         });
       }},
      {"make that room, leading back and elsewhere", [](const AreaCache& a) {
         RoomCache made = RoomCache::empty(500);
         made.x = 4.0F;
         made.y = 4.0F;
         // The first exit mirrors the one room 25 was given, In against Out, so the two can pair.
         // The second leads to a room that was not edited, and the third leads back into room 500
         // itself.
         made.exits = {exit_into(4, a.id(), ExitDirection::Out, 25, ExitDirection::In),
                       exit_into(5, a.id(), ExitDirection::Up, 2, ExitDirection::Down),
                       exit_into(6, a.id(), ExitDirection::Other, 500, std::nullopt)};
         made.visible_exits = visible_exits_of(made.exits);
         return std::vector<RoomChange>{{500, std::make_shared<const RoomCache>(std::move(made))}};
       }},
      {"toggle a room's secret mark",
       [](const AreaCache& a) { return edit(a, 26, [](RoomCache& r) { r.is_secret = !r.is_secret; }); }},
      {"mark an exit secret",
       [](const AreaCache& a) { return edit(a, 27, [](RoomCache& r) { r.exits.back().is_secret = true; }); }},
      {"clear every secret",
       [](const AreaCache& a) {
         std::vector<RoomChange> out;
         for (const auto& [number, room] : a.rooms()) {
           // A mark can sit on the room, on one of its exits or on one of its properties. One left
           // over in any of these places would keep the whole area marked.
           const bool secret = room->is_secret || std::ranges::any_of(room->exits, &ExitCache::is_secret) ||
                               std::ranges::any_of(room->properties, [](const auto& p) { return p.second.is_secret; });
           if (!secret) continue;
           auto cleared = edit(a, number, [](RoomCache& r) {
             r.is_secret = false;
             for (ExitCache& e : r.exits) e.is_secret = false;
             for (auto& [name, p] : r.properties) p.is_secret = false;
           });
           // The number comes from the area's own rooms, so edit() finds the room and returns
           // exactly one change.
           out.push_back(std::move(cleared.front()));
         }
         return out;
       }},
      {"raise a room a level", [](const AreaCache& a) { return edit(a, 28, [](RoomCache& r) { r.level += 1; }); }},
      {"put a room on a level of its own", [](const AreaCache& a) { return edit(a, 29, [](RoomCache& r) { r.level = 7; }); }},
      {"delete a room", [](const AreaCache&) { return std::vector<RoomChange>{{30, nullptr}}; }},
      {"delete a room the area lacks", [](const AreaCache&) { return std::vector<RoomChange>{{4000, nullptr}}; }},
      {"several rooms at once",
       [](const AreaCache& a) {
         std::vector<RoomChange> out;
         // Rooms moved to level 0 and a deleted one share a batch, so links between changed rooms
         // are redone once and not room by room. A number the area lacks adds no change.
         for (const RoomNumber n : {3, 11, 12, 40}) {
           auto one = edit(a, n, [](RoomCache& r) {
             r.x = 1.0F;
             r.level = 0;
           });
           out.insert(out.end(), one.begin(), one.end());
         }
         out.push_back(RoomChange{13, nullptr});
         return out;
       }},
  };
}

map::AreaWithDetails generated() {
  test::MapGeneratorOptions o;
  o.seed = 5;
  o.columns = 8;
  o.rows = 6;
  o.levels = 3;
  o.secret_percent = 5;
  o.tagged_percent = 10;
  // Without labels and shapes none of them can hold the area's secret mark up, so clearing the
  // rooms is enough to lower it.
  o.labels = 0;
  o.shapes = 0;
  return test::generate_area(o);
}

// A grid of rooms and their exits alone: no labels, shapes or descriptions.
test::MapGeneratorOptions bare_grid(std::uint64_t seed, int columns, int rows, int levels) {
  test::MapGeneratorOptions o;
  o.seed = seed;
  o.columns = columns;
  o.rows = rows;
  o.levels = levels;
  o.labels = 0;
  o.shapes = 0;
  o.min_description = 0;
  o.max_description = 0;
  return o;
}

// The highest number does not come down when a room is deleted: once room 500 has been made,
// deleting it still leaves 500. It is raised only by changes that carry a room.
RoomNumber highest_after(const AreaCache& area, const std::vector<RoomChange>& changes) {
  RoomNumber highest = area.max_room_number();
  for (const RoomChange& c : changes) {
    if (c.room) highest = std::max(highest, c.number);
  }
  return highest;
}

TEST(AreaPatchTest, EachEditAloneAnswersAsTheWholeBuild) {
  const AreaCache base = AreaCache::new_with_area(generated());
  ASSERT_TRUE(base.has_secrets());
  for (const Edit& e : edits()) {
    SCOPED_TRACE(e.name);
    const std::vector<RoomChange> changes = e.changes(base);
    // Guards the edits that search for a fitting exit: if the generated area had none, the case
    // would pass without testing anything.
    ASSERT_FALSE(changes.empty());
    const RoomNumber highest = highest_after(base, changes);
    const AreaCache got = base.with_room_changes(changes, highest);
    // A nonzero value shows that the room state was patched. Without this check a fall back to the
    // whole build would be compared with another whole build and pass.
    ASSERT_NE(got.room_state()->patched_from, 0U) << "edited whole, not patched";
    expect_same(got, rebuilt(base, changes, highest), base);
  }
}

TEST(AreaPatchTest, EditsOneOnAnotherAnswerAsTheWholeBuild) {
  AreaCache area = AreaCache::new_with_area(generated());
  // In the second round the edits meet their own results: room 500 exists, room 30 is gone, and an
  // exit made again replaces the one with its id.
  for (int round = 0; round < 2; ++round) {
    for (const Edit& e : edits()) {
      SCOPED_TRACE(fmt::format("{} (round {})", e.name, round));
      const std::vector<RoomChange> changes = e.changes(area);
      if (changes.empty()) continue;
      const RoomNumber highest = highest_after(area, changes);
      AreaCache got = area.with_room_changes(changes, highest);
      expect_same(got, rebuilt(area, changes, highest), area);
      if (HasFatalFailure()) return;
      // Moved only after the comparison, which still needs the area from before the edit.
      area = std::move(got);
    }
  }
  // The edits that set marks come before the one that clears them, and those after it set none, so
  // a mark seen here is one carried over from an earlier version.
  EXPECT_FALSE(area.has_secrets()) << "every secret was cleared and none made since";
}

// Enough rooms and links that every persistent part spans many chunks (and
// the connection list more than one group of them), edited many times in
// a row: rooms moving across strips and levels, piled on one spot until
// their chunk splits, made and deleted, their exits redone. Checked
// against a whole build every few edits.
TEST(AreaPatchTest, ManyEditsInARowOnALargeAreaAnswerAsTheWholeBuild) {
  AreaCache area = AreaCache::new_with_area(test::generate_area(bare_grid(11, 40, 40, 2)));
  // Makes sure the area is large enough for what the test is about; a smaller one would pass
  // without reaching the grouped connection list.
  ASSERT_GT(area.room_connections().size(), 4096U);
  std::uint64_t state = 3;
  // Returns 0 to n - 1 from a fixed start, so a failing step fails again in the next run. n must
  // not be 0.
  const auto pick = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  // Captures `area` by reference and so picks from the version the step starts from, not from the
  // generated one.
  const auto any_room = [&] { return area.room_list()[pick(area.room_list().size())]->room_number; };
  // Every exit made gets an id of its own.
  std::uint32_t exits_made = 0;
  const auto new_exit = [&](ExitDirection from, RoomNumber to, ExitDirection back) {
    ExitCache e = exit_into(7, area.id(), from, to, back);
    ++exits_made;
    // Bytes 8 to 11 are left free by exit_into, which uses 0 to 6. The counter goes there because
    // different rooms may draw the same target and direction here, and the source room is not part
    // of the id.
    for (int b = 0; b < 4; ++b) e.id.data[8 + b] = static_cast<std::uint8_t>(exits_made >> (8 * b));
    return e;
  };
  // Starts far above the numbers of a 40 by 40 by 2 grid, so a new room does not replace a
  // generated one.
  RoomNumber fresh = 100'000;
  for (int step = 0; step < 400; ++step) {
    std::vector<RoomChange> changes;
    const auto kind = pick(6);
    // For the first 150 steps kinds 0 to 2, about half of the draws, pile rooms up. After that
    // they move, delete and make a room. Kind 3 adds an exit throughout, and 4 and 5 both drop a
    // room's first one.
    if (step < 150 && kind < 3) {
      // Piles rooms on one spot of level 0.
      changes = edit(area, any_room(), [](RoomCache& r) { r.x = 3.0F, r.y = 2.0F, r.level = 0; });
    } else if (kind == 0) {
      changes = edit(area, any_room(), [&](RoomCache& r) {
        r.x = static_cast<float>(pick(60)) - 10.0F;
        r.y = static_cast<float>(pick(60)) - 10.0F;
        r.level = static_cast<std::int32_t>(pick(3));
      });
    } else if (kind == 1) {
      changes = {RoomChange{any_room(), nullptr}};
    } else if (kind == 2) {
      // The number goes up before the exits are made, so `fresh - 1` is the room made last. For
      // the first one that is 100000, which no room has, and later the room may have been deleted:
      // links into missing rooms are part of the mix.
      RoomCache made = RoomCache::empty(++fresh);
      made.x = static_cast<float>(pick(40));
      made.y = static_cast<float>(pick(40));
      made.exits = {new_exit(ExitDirection::North, any_room(), ExitDirection::South),
                    new_exit(ExitDirection::East, fresh - 1, ExitDirection::West)};
      made.visible_exits = visible_exits_of(made.exits);
      changes = {RoomChange{fresh, std::make_shared<const RoomCache>(std::move(made))}};
    } else if (kind == 3) {
      // Drawn apart from the room that gets the exit, so now and then the two are the same and the
      // exit leads back into its own room.
      const RoomNumber to = any_room();
      changes = edit(area, any_room(), [&](RoomCache& r) {
        r = r.upsert_exit(new_exit(ExitDirection::Up, to, ExitDirection::Down));
      });
    } else {
      changes = edit(area, any_room(), [](RoomCache& r) {
        if (!r.exits.empty()) r.exits.erase(r.exits.begin());
      });
    }
    if (changes.empty()) continue;
    const RoomNumber highest = highest_after(area, changes);
    AreaCache got = area.with_room_changes(changes, highest);
    ASSERT_NE(got.room_state()->patched_from, 0U) << "step " << step << ": edited whole, not patched";
    // Steps 39, 79 and so on up to 399 are compared, ten in all. A mistake made in between is
    // still caught, because each step builds on the patched area and not on a rebuilt one.
    if (step % 40 == 39) {
      SCOPED_TRACE(fmt::format("step {}", step));
      expect_same(got, rebuilt(area, changes, highest), area);
      if (HasFatalFailure()) return;
    }
    area = std::move(got);
  }
}

// A walk mapped faster than the map's thread publishes hands it a batch of
// a hundred rooms or more at once: rooms made in a row, each leading back
// to the one before and into the rooms beside its path, the rooms it
// passes edited, one deleted and one raised a level. Far fewer than
// the area holds, the batch is patched, and answers as the whole build.
TEST(AreaPatchTest, AWalksBatchOnALargeAreaIsPatchedAndAnswersAsTheWholeBuild) {
  AreaCache area = AreaCache::new_with_area(test::generate_area(bare_grid(17, 60, 60, 1)));
  // Taken once, before the first batch, and used for both. It serves as a list of room numbers;
  // the records themselves are fetched from the current area by edit().
  const std::vector<RoomPtr> old = area.room_list().to_vector();
  ASSERT_GT(old.size(), 3000U);
  for (int batch = 0; batch < 2; ++batch) {
    SCOPED_TRACE(fmt::format("batch {}", batch));
    std::vector<RoomChange> changes;
    const RoomNumber first = area.max_room_number() + 1;
    for (RoomNumber n = first; n < first + 120; ++n) {
      RoomCache made = RoomCache::empty(n);
      made.x = static_cast<float>(n - first) - 5.0F;
      made.y = -3.0F - static_cast<float>(batch);
      // Neighbours in the walk pair up, East of n - 1 with West of n. The last room's East exit
      // leads to a number without a room; the second batch begins at exactly that number and
      // completes the link.
      made.exits = {exit_into(8, area.id(), ExitDirection::West, n - 1, ExitDirection::East),
                    exit_into(9, area.id(), ExitDirection::East, n + 1, ExitDirection::West),
                    exit_into(10, area.id(), ExitDirection::North,
                              old[static_cast<std::size_t>(n) % old.size()]->room_number, ExitDirection::South)};
      made.visible_exits = visible_exits_of(made.exits);
      changes.push_back(RoomChange{n, std::make_shared<const RoomCache>(std::move(made))});
    }
    for (std::size_t i = 0; i < 40; ++i) {
      // Steps of 53 give the indexes 0, 53, 106 up to 2067, one higher in the second batch. They
      // miss 7, 8 and 100, used below, so no room is named twice in a batch.
      const RoomNumber passed = old[(i * 53 + static_cast<std::size_t>(batch)) % old.size()]->room_number;
      auto moved = edit(area, passed, [&](RoomCache& r) {
        r.x += 0.5F;
        // Leads into the first 40 rooms of this very batch, so the links run between records that
        // are all new in the same patch.
        r = r.upsert_exit(exit_into(11, area.id(), ExitDirection::South, first + static_cast<RoomNumber>(i),
                                    ExitDirection::North));
      });
      changes.insert(changes.end(), moved.begin(), moved.end());
    }
    changes.push_back(RoomChange{old[7 + static_cast<std::size_t>(batch)]->room_number, nullptr});
    auto raised = edit(area, old[100]->room_number, [](RoomCache& r) { r.level = 1; });
    changes.insert(changes.end(), raised.begin(), raised.end());
    // The batch holds 120 + 40 + 1 + 1 = 162 changes, so the area needs more than 162 * 16 = 2592
    // rooms. The size check at the top already covers this for the first batch.
    ASSERT_LT(changes.size() * 16, area.rooms().size());
    const RoomNumber highest = highest_after(area, changes);
    AreaCache got = area.with_room_changes(changes, highest);
    ASSERT_NE(got.room_state()->patched_from, 0U) << "edited whole, not patched";
    expect_same(got, rebuilt(area, changes, highest), area);
    if (HasFatalFailure()) return;
    // The second batch is applied to the patched area, so it also tests that a patch can be built
    // on another patch.
    area = std::move(got);
  }
}

}  // namespace
}  // namespace korvel::mapper
