// The atlas snapshot: which rooms each index finds under each exclusion,
// ownership order, and that snapshots built edit by edit hold exactly what a
// snapshot built afresh from the same areas holds.

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/mapper/atlas_cell.h"
#include "cloud/mapper/generated_atlas.h"

namespace korvel::mapper {
namespace {

// Starts from an update with no field set and lets the caller fill in just the fields under test,
// so a room keeps whatever the lambda leaves alone.
template <class F>
map::RoomUpdates patch(F set) {
  map::RoomUpdates u;
  set(u);
  return u;
}

// Builds an area of a single room with one north exit. `n` goes into the first byte of both the
// area id and the exit id, so areas made with different `n` are distinct, while title, description
// and external id are the same in all of them. Every lookup by text or by "ext" therefore has
// several candidate areas. No `access` at all counts as owned; a default `AreaAccess{}` does not.
map::AreaWithDetails small_area(std::uint8_t n, std::optional<map::AreaAccess> access,
                                std::optional<map::AtlasId> atlas = std::nullopt) {
  map::AreaWithDetails doc;
  doc.area.id.value.data[0] = n;
  doc.area.access = access;
  doc.area.atlas_id = atlas;
  map::RoomWithDetails r;
  r.room_number = 1;
  r.title = "Square";
  r.description = "Wide";
  r.external_id = "ext";
  map::Exit e;
  e.id.data[0] = n;
  e.from_direction = map::ExitDirection::North;
  r.exits.push_back(e);
  doc.rooms.push_back(r);
  return doc;
}

AreaPtr cache(map::AreaWithDetails doc) { return std::make_shared<const AreaCache>(AreaCache::new_with_area(std::move(doc))); }

struct Sets {
  AreaIdSet disabled;
  AtlasIdSet atlases;
  AreaIdSet areas;
};

// Copies each set into a shared object of its own, so the `Sets` passed in can be reused or
// changed afterwards without touching a snapshot. The order is disabled areas, then atlases, then
// areas out of scope.
Exclusions exclusions_of(const Sets& s) {
  return Exclusions{std::make_shared<const AreaIdSet>(s.disabled), std::make_shared<const AtlasIdSet>(s.atlases),
                    std::make_shared<const AreaIdSet>(s.areas)};
}

TEST(AtlasCacheTest, ExclusionsDecideWhatEachIndexFinds) {
  map::AtlasId atlas_x;
  atlas_x.value.data[0] = 0xa7;
  const AreaPtr a = cache(small_area(1, std::nullopt));
  const AreaPtr b = cache(small_area(2, map::AreaAccess{}));  // shared with the viewer, not owned
  const AreaPtr c = cache(small_area(3, map::AreaAccess{true, false, false, false, false, false}, atlas_x));
  // This id is never put in `areas`, so it stands for an area the snapshot does not hold.
  map::AreaId not_loaded;
  not_loaded.value.data[0] = 9;
  const AreaMap areas{{a->id(), a}, {b->id(), b}, {c->id(), c}};

  struct Case {
    const char* name;
    Sets sets;
    // Per area a, b, c: excluded, in the text index, found by external id
    // among the active or among the scope-excluded.
    std::string excluded, in_text, excluded_ext;
  };
  // The first two columns treat all kinds of exclusion alike; the third tells them apart.
  // Disabling `a` alone gives "---" there, since the lookup of excluded rooms covers only areas
  // excluded by scope or by atlas. Disabling `a` on top of a scope exclusion still gives "a--", so
  // the one must not hide the other.
  const std::vector<Case> cases{
      {"none", {}, "---", "abc", "---"},
      {"a disabled", {{a->id()}, {}, {}}, "a--", "-bc", "---"},
      {"a scope-excluded", {{}, {}, {a->id()}}, "a--", "-bc", "a--"},
      {"a disabled and scope-excluded", {{a->id()}, {}, {a->id()}}, "a--", "-bc", "a--"},
      {"atlas of c excluded", {{}, {atlas_x}, {}}, "--c", "ab-", "--c"},
      {"everything", {{b->id()}, {atlas_x}, {a->id()}}, "abc", "---", "a-c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const AtlasCache atlas = AtlasCache::new_with_exclusions(areas, exclusions_of(k.sets));
    const std::vector<AreaPtr> abc{a, b, c};
    std::string excluded, in_text, excluded_ext;
    std::set<std::string> text_order;
    for (std::size_t i = 0; i < 3; ++i) {
      const char name = static_cast<char>('a' + i);
      const AreaId& id = abc[i]->id();
      // Each string gets one character per area, the area's letter or a dash, so a failed
      // comparison shows at once which area is wrong. With only `b` indexed, `in_text` would read
      // "-b-".
      excluded += atlas.area_is_excluded(id) ? name : '-';
      const auto hits = atlas.rooms_by_text("Square\r\nWide");
      in_text += std::ranges::any_of(hits, [&](const RoomHit& h) { return h.area_id == id; }) ? name : '-';
      const auto ext = atlas.excluded_room_by_external_id("ext");
      excluded_ext += ext && ext->area_id == id ? name : '-';
      // Exclusion affects only the indexes: lookup by key and by area id must still succeed for an
      // excluded area, and the area returned must be the very object put in, as the pointers are
      // compared.
      EXPECT_TRUE(atlas.find_room(RoomKey{id, 1}));
      EXPECT_EQ(atlas.get_area(id), abc[i]);
    }
    // Only one scope-excluded area is found per id; for "everything" both a
    // and c hold "ext", so accept either there.
    if (std::string(k.name) == "everything") {
      EXPECT_TRUE(excluded_ext == "a--" || excluded_ext == "--c");
    } else {
      EXPECT_EQ(excluded_ext, k.excluded_ext);
    }
    EXPECT_EQ(excluded, k.excluded);
    EXPECT_EQ(in_text, k.in_text);
    // Each room's only exit is north, so asking with 0x0001 must find as many rooms as the text
    // alone. 0x0005 contains that bit and one more, and must find nothing: the exit set has to
    // match exactly, not merely overlap.
    EXPECT_EQ(atlas.rooms_by_exits_and_text(0x0001, "Square\r\nWide").size(), atlas.rooms_by_text("Square\r\nWide").size());
    EXPECT_TRUE(atlas.rooms_by_exits_and_text(0x0005, "Square\r\nWide").empty());
    // Text is matched byte for byte, so a different letter case or a bare LF in place of CR LF is
    // a miss.
    EXPECT_TRUE(atlas.rooms_by_text("square\r\nWide").empty());
    EXPECT_TRUE(atlas.rooms_by_text("Square\nWide").empty());
    // Ownership comes from the area's access and stays the same in every row, including those
    // where `a` or `b` is excluded.
    EXPECT_TRUE(atlas.is_owned(a->id()));
    EXPECT_FALSE(atlas.is_owned(b->id()));
    EXPECT_EQ(atlas.area_is_excluded(not_loaded), k.sets.disabled.contains(not_loaded));
  }
}

TEST(AtlasCacheTest, OwnedAreasComeFirstWhateverTheOrderTheyArrive) {
  const AreaPtr mine = cache(small_area(1, std::nullopt));
  const AreaPtr shared = cache(small_area(2, map::AreaAccess{}));
  // `add_area` returns a new snapshot and leaves the old one as it was, so the results are chained
  // and assigned back. Both orders must end with the owned area in front.
  for (bool shared_first : {true, false}) {
    AtlasCache atlas;
    if (shared_first) atlas = atlas.add_area(shared->id(), shared).add_area(mine->id(), mine);
    else atlas = atlas.add_area(mine->id(), mine).add_area(shared->id(), shared);
    const auto hits = atlas.rooms_by_text("Square\r\nWide");
    ASSERT_EQ(hits.size(), 2U);
    EXPECT_EQ(hits[0].area_id, mine->id());
    ASSERT_TRUE(atlas.room_by_external_id("ext"));
    EXPECT_EQ(atlas.room_by_external_id("ext")->area_id, mine->id());
  }
}

// A room's key is its title, CR LF and description as one text, whichever
// of the two holds a CR LF of its own; no other text finds it.
TEST(AtlasCacheTest, ARoomIsFoundByItsWholeTextHoweverTitleAndDescriptionDivideIt) {
  const auto area_with = [](std::uint8_t n, std::optional<map::AreaAccess> access, std::string title,
                            std::string description) {
    map::AreaWithDetails doc = small_area(n, access);
    doc.rooms[0].title = std::move(title);
    doc.rooms[0].description = std::move(description);
    return cache(std::move(doc));
  };
  // `shared` and `mine` divide the same text at different places: both join to
  // "Gate\r\nNorth\r\nHall". The title of `shared` alone equals the whole text of `other`, which
  // would show up if a title were ever matched by itself.
  const AreaPtr shared = area_with(1, map::AreaAccess{}, "Gate\r\nNorth", "Hall");
  const AreaPtr mine = area_with(2, std::nullopt, "Gate", "North\r\nHall");
  const AreaPtr other = area_with(3, std::nullopt, "Gate", "North");
  const AtlasCache atlas = AtlasCache().add_area(shared->id(), shared).add_area(mine->id(), mine).add_area(other->id(), other);
  const ExitBitfield north = exit_bit(map::ExitDirection::North);
  // `shared` is put in before `mine`, yet `mine` is expected first because it is owned. The misses
  // are a text one letter short, one whose second break has lost its CR, and one whose first break
  // is gone.
  const std::vector<std::pair<std::string, std::vector<AreaId>>> cases = {
      {"Gate\r\nNorth\r\nHall", {mine->id(), shared->id()}},
      {"Gate\r\nNorth", {other->id()}},
      {"Gate\r\nNorth\r\nHal", {}},
      {"Gate\r\nNorth\nHall", {}},
      {"GateNorth\r\nHall", {}},
  };
  for (const auto& [text, areas] : cases) {
    SCOPED_TRACE(text);
    // Every room here has just a north exit, so both lookups must give the same list in the same
    // order.
    for (const auto& hits : {atlas.rooms_by_text(text), atlas.rooms_by_exits_and_text(north, text)}) {
      std::vector<AreaId> found;
      for (const RoomHit& h : hits) found.push_back(h.area_id);
      EXPECT_EQ(found, areas) << "owned first";
    }
    EXPECT_TRUE(atlas.rooms_by_exits_and_text(exit_bit(map::ExitDirection::South), text).empty());
  }
}

// The snapshot's contents in a form independent of the order rooms were put
// in: each list with its owned-first order checked, as a sorted set.
std::string contents(const AtlasCache& atlas, const std::vector<std::string>& texts,
                     const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& t : texts) {
    const auto hits = atlas.rooms_by_text(t);
    std::vector<std::string> items;
    bool owned_seen_after_other = false, other_seen = false;
    for (const RoomHit& h : hits) {
      const bool owned = atlas.is_owned(h.area_id);
      // Becomes true once an owned hit follows one that is not owned: owned, other, owned sets it
      // at the third hit. It has to be worked out from `hits`, because sorting `items` below loses
      // the order.
      owned_seen_after_other |= owned && other_seen;
      other_seen |= !owned;
      items.push_back(fmt::format("{}#{}", h.area_id.to_string(), h.room->room_number));
    }
    std::ranges::sort(items);
    // Only the part before the first CR is printed, to keep each entry on one line. A text without
    // a CR is printed whole, as `substr` accepts `npos` as a length.
    out += fmt::format("{}|{}|{}\n", t.substr(0, t.find('\r')), fmt::join(items, ","), owned_seen_after_other);
    for (const RoomHit& h : hits) {
      out += fmt::format(" x{}", atlas.rooms_by_exits_and_text(h.room->visible_exits, t).size());
    }
  }
  for (const std::string& id : ids) {
    const auto hit = atlas.room_by_external_id(id);
    // Records whether a room was found and whether it is owned, but not which room, so snapshots
    // that pick different rooms of equal standing still compare equal.
    out += fmt::format("{}:{}{} ", id, hit.has_value(), hit ? atlas.is_owned(hit->area_id) : false);
  }
  return out;
}

TEST(AtlasCacheTest, EditedSnapshotsHoldWhatAFreshBuildHolds) {
  test::GeneratedAtlasOptions o;
  o.areas = 5;
  o.area.columns = 6;
  o.area.rows = 5;
  auto docs = test::generated_area_documents(o);
  docs[1].area.access = map::AreaAccess{};  // not owned
  docs[3].area.access = std::nullopt;
  AreaMap areas;
  for (auto& d : docs) areas.emplace(d.area.id, cache(d));
  AtlasCache atlas = AtlasCache::new_with_exclusions(areas, {});
  // These gather every text and id held at any time, including those an edit has since replaced.
  // Looking up the old texts is what reveals a room left behind in an index.
  std::set<std::string> texts, ids;
  const auto remember = [&](const AreaCache& area) {
    for (const RoomPtr& r : area.room_list()) {
      texts.insert(r->title_and_description());
      if (r->external_id) ids.insert(*r->external_id);
    }
  };
  for (const auto& [id, area] : areas) remember(*area);

  // Applies one edit to both `atlas` and `areas`. The two must stay in step, since the fresh
  // snapshot is built from `areas` at the end.
  const auto edit_room = [&](const AreaId& area_id, RoomNumber n, map::RoomUpdates u) {
    const AreaPtr area = atlas.get_area(area_id);
    // A null `base` means the area has no such room; the edit then starts from an empty one, so
    // this helper can add rooms as well as change them.
    RoomPtr base = area->get_room(n);
    const RoomCache room = (base ? *base : RoomCache::empty(n)).apply_updates(std::move(u));
    const AreaPtr next = std::make_shared<const AreaCache>(area->upsert_room_cache(n, std::make_shared<const RoomCache>(room)));
    areas[area_id] = next;
    remember(*next);
    atlas = atlas.insert_area(area_id, next);
  };
  const AreaId a0 = docs[0].area.id, a1 = docs[1].area.id, a2 = docs[2].area.id, a4 = docs[4].area.id;
  edit_room(a0, 3, patch([](map::RoomUpdates& u) { u.title = "Renamed"; }));
  edit_room(a1, 3, patch([](map::RoomUpdates& u) { u.title = "Renamed"; }));
  edit_room(a0, 500, patch([](map::RoomUpdates& u) { u.title = "New"; u.external_id = map::ExternalIdChange::set("vnum:3004"); }));
  edit_room(a2, 4, patch([](map::RoomUpdates& u) { u.external_id = map::ExternalIdChange::clear(); }));
  edit_room(a1, 7, patch([](map::RoomUpdates& u) { u.description = "changed"; }));
  const Sets sets{{a4}, {}, {a2}};
  atlas = atlas.with_exclusions(exclusions_of(sets));
  // These two edits land in areas that are out of the text index. The one in `a4` must appear once
  // the area is enabled again below; the one in `a2` must stay hidden, as its scope exclusion
  // remains.
  edit_room(a4, 2, patch([](map::RoomUpdates& u) { u.title = "While disabled"; }));
  edit_room(a2, 2, patch([](map::RoomUpdates& u) { u.title = "While excluded"; }));
  atlas = atlas.delete_area(a0);
  areas.erase(a0);
  atlas = atlas.with_disabled_areas(std::make_shared<const AreaIdSet>());

  // The fresh build needs the exclusions `atlas` ended with, not those it had midway: `a4` is
  // enabled again and `a2` is still out of scope.
  Sets after = sets;
  after.disabled.clear();
  const AtlasCache fresh = AtlasCache::new_with_exclusions(areas, exclusions_of(after));
  const std::vector<std::string> text_list(texts.begin(), texts.end()), id_list(ids.begin(), ids.end());
  EXPECT_EQ(contents(atlas, text_list, id_list), contents(fresh, text_list, id_list));
  EXPECT_FALSE(atlas.find_room(RoomKey{a0, 1}));
  std::size_t excluded_ids = 0;
  for (const RoomPtr& r : atlas.get_area(a2)->room_list()) {
    // Room 4 of `a2` had its external id cleared above, so at least that room is skipped here.
    if (!r->external_id) continue;
    ++excluded_ids;
    const auto hit = atlas.excluded_room_by_external_id(*r->external_id);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->area_id, a2);
  }
  // Without this, the loop would pass even if no room of `a2` had an external id.
  EXPECT_GT(excluded_ids, 0U);
}

// A session's load builds its whole atlas at once, on two threads past a
// size; that snapshot must answer as one built area by area does, under
// every kind of standing an area can have.
TEST(AtlasCacheTest, AWholeLargeAtlasBuiltAtOnceHoldsWhatOneBuiltAreaByAreaHolds) {
  // The grid has 40 × 25 × 4 = 4,000 places per area, 24,000 over six areas. Making it smaller can
  // drop the total below the 20,000 asserted further down.
  test::GeneratedAtlasOptions o;
  o.areas = 6;
  o.area.columns = 40;
  o.area.rows = 25;
  o.area.levels = 4;
  auto docs = test::generated_area_documents(o);
  docs[1].area.access = map::AreaAccess{};  // not owned
  docs[4].area.access = map::AreaAccess{};
  // One text in every area, owned or not, many times over: its lists' order
  // (owned first, then as put in) is the same both ways.
  const std::string kShared = "Crossroads\r\nPaths meet here.";
  for (auto& d : docs) {
    // At 4,000 rooms an area, a step of 97 retitles 42 of them. Two of the six areas are excluded
    // below, which leaves 4 × 42 = 168 rooms in the list for this text.
    for (std::size_t i = 0; i < d.rooms.size(); i += 97) {
      d.rooms[i].title = "Crossroads";
      d.rooms[i].description = "Paths meet here.";
    }
  }
  AreaMap areas;
  std::size_t rooms = 0;
  for (auto& d : docs) {
    rooms += d.rooms.size();
    areas.emplace(d.area.id, cache(d));
  }
  ASSERT_GE(rooms, 20'000U) << "large enough for the two-thread build";
  const Sets sets{{docs[2].area.id}, {}, {docs[3].area.id}};
  const AtlasCache at_once = AtlasCache::new_with_exclusions(areas, exclusions_of(sets));
  // Areas in the order the whole build takes them.
  AtlasCache by_area = AtlasCache().with_exclusions(exclusions_of(sets));
  // Walks the same map the whole build is given. Rooms of equal standing are listed in the order
  // they were put in, so another order here would make the ordered comparisons fail.
  for (const auto& [id, area] : areas) by_area = by_area.insert_area(id, area);

  // Unlike `contents`, this keeps the order of the list, so it also checks the order within owned
  // rooms and within the others.
  const auto in_order = [](const std::vector<RoomHit>& hits) {
    std::vector<std::string> out;
    for (const RoomHit& h : hits) out.push_back(fmt::format("{}#{}", h.area_id.to_string(), h.room->room_number));
    return out;
  };
  const auto shared_hits = at_once.rooms_by_text(kShared);
  ASSERT_GT(shared_hits.size(), 100U);
  EXPECT_TRUE(at_once.is_owned(shared_hits.front().area_id));
  EXPECT_EQ(in_order(shared_hits), in_order(by_area.rooms_by_text(kShared)));
  // Collects the exit sets that occur among these rooms, so each exit-and-text list that holds one
  // of them is compared.
  std::set<ExitBitfield> exit_sets;
  for (const RoomHit& h : shared_hits) exit_sets.insert(h.room->visible_exits);
  for (const ExitBitfield bits : exit_sets) {
    EXPECT_EQ(in_order(at_once.rooms_by_exits_and_text(bits, kShared)),
              in_order(by_area.rooms_by_exits_and_text(bits, kShared)))
        << bits;
  }

  std::set<std::string> texts, ids;
  for (const auto& [id, area] : areas) {
    for (const RoomPtr& r : area->room_list()) {
      texts.insert(r->title_and_description());
      if (r->external_id) ids.insert(*r->external_id);
    }
  }
  const std::vector<std::string> text_list(texts.begin(), texts.end()), id_list(ids.begin(), ids.end());
  EXPECT_EQ(contents(at_once, text_list, id_list), contents(by_area, text_list, id_list));
  EXPECT_EQ(at_once.areas().size(), docs.size());
  std::size_t excluded = 0;
  for (const std::string& id : id_list) {
    const auto a = at_once.excluded_room_by_external_id(id);
    const auto b = by_area.excluded_room_by_external_id(id);
    ASSERT_EQ(a.has_value(), b.has_value()) << id;
    if (!a) continue;
    ++excluded;
    EXPECT_EQ(a->area_id, b->area_id) << id;
    // Both snapshots share the area objects in `areas`, so the room found must be the same object
    // and not just an equal one.
    EXPECT_EQ(a->room, b->room) << id;
  }
  EXPECT_GT(excluded, 0U);
  for (const auto& d : docs) {
    EXPECT_EQ(at_once.is_owned(d.area.id), by_area.is_owned(d.area.id));
    EXPECT_EQ(at_once.area_is_excluded(d.area.id), by_area.area_is_excluded(d.area.id));
  }
}

}  // namespace
}  // namespace korvel::mapper

namespace korvel::mapper {
namespace {

// Many rooms of one text across owned and shared areas, through the edits
// an atlas meets (areas put in, taken out, put back, disabled, enabled,
// rebuilt with some rooms changed, patched with one more room): each
// snapshot's list for the text is the owned areas' rooms, then the others',
// each in the order they were put in.
TEST(AtlasCacheTest, RoomsOfOneTextKeepOwnedFirstThenPutInOrderThroughEdits) {
  constexpr std::string_view kText = "Forest\r\nTall trees.";
  // The first `retitled` rooms get another title and so fall outside `kText`: 40 rooms with 15
  // retitled leave rooms 16 to 40, which is 25. No room has an exit.
  const auto forest = [](std::uint8_t n, bool owned, int rooms, int retitled = 0) {
    map::AreaWithDetails doc;
    doc.area.id.value.data[0] = n;
    if (!owned) doc.area.access = map::AreaAccess{};
    for (int r = 1; r <= rooms; ++r) {
      map::RoomWithDetails room;
      room.room_number = r;
      room.title = r <= retitled ? "Clearing" : "Forest";
      room.description = "Tall trees.";
      doc.rooms.push_back(room);
    }
    return cache(std::move(doc));
  };
  const AreaPtr mine = forest(1, true, 40);
  const AreaPtr theirs = forest(2, false, 40);
  const AreaPtr also_mine = forest(3, true, 40);

  // What the lists should hold: every room put in and not taken out since,
  // in the order put in.
  struct Held {
    AreaId area;
    RoomPtr room;
    bool owned;
  };
  std::vector<Held> model;
  const auto put = [&](const AreaPtr& area, bool owned) {
    for (const RoomPtr& r : area->room_list()) {
      if (r->title_and_description() == kText) model.push_back(Held{area->id(), r, owned});
    }
  };
  const auto take = [&](const AreaId& id) { std::erase_if(model, [&](const Held& h) { return h.area == id; }); };
  const auto expect_lists = [&](const AtlasCache& atlas, std::string_view step) {
    SCOPED_TRACE(step);
    // Rooms are compared by address, so a list that still holds the old object of a replaced room
    // fails even if its text is the same.
    std::vector<std::pair<AreaId, const RoomCache*>> want;
    // Two passes over `model` give the owned rooms first and keep the put-in order within each
    // group.
    for (const bool owned : {true, false}) {
      for (const Held& h : model) {
        if (h.owned == owned) want.emplace_back(h.area, h.room.get());
      }
    }
    const auto got_of = [](const std::vector<RoomHit>& hits) {
      std::vector<std::pair<AreaId, const RoomCache*>> got;
      for (const RoomHit& h : hits) got.emplace_back(h.area_id, h.room.get());
      return got;
    };
    EXPECT_EQ(got_of(atlas.rooms_by_text(kText)), want);
    // The exit set is 0 because these rooms have no exits, so this list must equal the one by text
    // alone.
    EXPECT_EQ(got_of(atlas.rooms_by_exits_and_text(0, kText)), want);
  };

  AtlasCache atlas = AtlasCache().add_area(theirs->id(), theirs);
  put(theirs, false);
  expect_lists(atlas, "a shared area");
  atlas = atlas.add_area(mine->id(), mine).add_area(also_mine->id(), also_mine);
  put(mine, true);
  put(also_mine, true);
  expect_lists(atlas, "two owned areas after it");
  atlas = atlas.delete_area(mine->id());
  take(mine->id());
  expect_lists(atlas, "the first owned area taken out");
  // An area put back joins the end of its group: the owned rooms are now those of `also_mine`,
  // then those of `mine`.
  atlas = atlas.add_area(mine->id(), mine);
  put(mine, true);
  expect_lists(atlas, "and put back");
  atlas = atlas.with_disabled_areas(std::make_shared<const AreaIdSet>(AreaIdSet{also_mine->id()}));
  take(also_mine->id());
  expect_lists(atlas, "the other owned area disabled");
  // Enabling counts as putting in again, so `also_mine` moves behind `mine`.
  atlas = atlas.with_disabled_areas(std::make_shared<const AreaIdSet>());
  put(also_mine, true);
  expect_lists(atlas, "and enabled again");
  // Has the same id as `theirs`, so inserting it replaces that area. All its rooms are new
  // objects, hence the model drops all 40 old ones and takes in the 25 that still match.
  const AreaPtr thinned = forest(2, false, 40, 15);
  atlas = atlas.insert_area(theirs->id(), thinned);
  take(theirs->id());
  put(thinned, false);
  expect_lists(atlas, "the shared area rebuilt with 15 rooms retitled");
  map::RoomWithDetails more;
  more.room_number = 41;
  more.title = "Forest";
  more.description = "Tall trees.";
  auto one_more = std::make_shared<const RoomCache>(RoomCache::from(more));
  const AreaPtr grown = share(mine->upsert_room_cache(41, one_more));
  atlas = atlas.insert_area(mine->id(), grown);
  // The patched area keeps its 40 existing room objects, and they must keep their places. Only the
  // new room is appended, so the owned list is 40 of `mine`, 40 of `also_mine`, then room 41,
  // followed by the 25 shared rooms.
  model.push_back(Held{mine->id(), one_more, true});
  expect_lists(atlas, "one room more in the first owned area");
}

}  // namespace
}  // namespace korvel::mapper
