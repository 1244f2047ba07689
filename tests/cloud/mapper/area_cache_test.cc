// The area cache as it is built from a document and from edits: derived
// values, room order, revisions and the secret mark.

#include <gtest/gtest.h>

#include "cloud/mapper/area_cache.h"
#include "cloud/mapper/tags.h"
#include "support/map_generator.h"

namespace korvel::mapper {
namespace {

// Starts from a default RoomUpdates and lets the callback set fields on it, so a test spells out
// nothing but the change it is about.
template <class F>
map::RoomUpdates patch(F set) {
  map::RoomUpdates u;
  set(u);
  return u;
}

using map::ExitDirection;

// The number goes into the last byte of the id, so two exits given different numbers count as two
// exits, and two left at the default of 1 count as one and the same. No target is set.
map::Exit exit_to(ExitDirection d, bool hidden = false, std::uint8_t id = 1) {
  map::Exit e;
  e.id.data[15] = id;
  e.from_direction = d;
  e.is_hidden = hidden;
  return e;
}

// The revision starts at 10, which the tests below count from: one edit gives 11, a second gives
// 12.
map::AreaWithDetails area_with_rooms(std::vector<map::RoomWithDetails> rooms) {
  map::AreaWithDetails doc;
  doc.area.id.value.data[0] = 7;
  doc.area.rev = 10;
  doc.rooms = std::move(rooms);
  return doc;
}

// Title and description follow from the number, so room 5 reads "T5" and "D" and its joined text
// can be written out in an expectation.
map::RoomWithDetails room(RoomNumber n, std::vector<map::Exit> exits = {}) {
  map::RoomWithDetails r;
  r.room_number = n;
  r.title = "T" + std::to_string(n);
  r.description = "D";
  r.exits = std::move(exits);
  return r;
}

TEST(AreaCacheTest, VisibleExitBitsSkipHiddenExitsAndFollowTheirOwnTable) {
  struct Case {
    std::vector<map::Exit> exits;
    ExitBitfield bits;
  };
  // In the first case two visible North exits set one shared bit and the hidden East exit adds
  // none, so the result is plain 0x0001. Southeast, Southwest and Northwest take bits 7, 8 and 9
  // in that order, and Other is bit 13.
  const std::vector<Case> cases{
      {{exit_to(ExitDirection::North, false, 1), exit_to(ExitDirection::North, false, 2),
        exit_to(ExitDirection::East, true, 3)},
       0x0001},
      {{exit_to(ExitDirection::Northwest)}, 0x0200},
      {{exit_to(ExitDirection::Southeast)}, 0x0080},
      {{exit_to(ExitDirection::Southwest)}, 0x0100},
      {{exit_to(ExitDirection::Other)}, 0x2000},
      {{}, 0},
  };
  for (const Case& c : cases) {
    const AreaCache area = AreaCache::new_with_area(area_with_rooms({room(1, c.exits)}));
    EXPECT_EQ(area.get_room(1)->visible_exits, c.bits);
  }
}

TEST(AreaCacheTest, DerivedTextsColoursAndHighestNumber) {
  map::RoomWithDetails r = room(5, {exit_to(ExitDirection::Up)});
  // A colour that does not parse is kept as text, while the parsed value falls back to grey. The
  // exit's "#ff0000" does parse, to full red with alpha 1.
  r.color = "not a colour";
  r.exits[0].color = "#ff0000";
  const AreaCache area = AreaCache::new_with_area(area_with_rooms({r, room(-3), room(12)}));
  EXPECT_EQ(area.max_room_number(), 12);
  const RoomPtr five = area.get_room(5);
  EXPECT_EQ(five->title_and_description(), "T5\r\nD");
  EXPECT_EQ(five->color, "not a colour");
  EXPECT_EQ(five->parsed_color, kFallbackGrey);
  EXPECT_EQ(five->exits[0].parsed_color, (Rgba{1.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_FALSE(five->exits[0].path);
  EXPECT_FALSE(five->exits[0].command);
  // With negative numbers alone the highest is -4, so the search for it may not start from 0. Zero
  // is the answer for an area without rooms.
  EXPECT_EQ(AreaCache::new_with_area(area_with_rooms({room(-9), room(-4)})).max_room_number(), -4);
  EXPECT_EQ(AreaCache::new_with_area(area_with_rooms({})).max_room_number(), 0);

  // Applying updates yields a new room whose joined text follows the new title. The separator
  // stays even when both halves are empty, which gives a bare "\r\n".
  const RoomCache retitled = five->apply_updates(patch([](map::RoomUpdates& u) { u.title = "U"; }));
  EXPECT_EQ(retitled.title_and_description(), "U\r\nD");
  EXPECT_EQ(RoomCache::empty(3).title_and_description(), "\r\n");
}

TEST(AreaCacheTest, UpsertsMoveToTheEndRaiseRevByOneAndKeepUnchangedRoomsShared) {
  const AreaCache area = AreaCache::new_with_area(area_with_rooms({room(1), room(2, {exit_to(ExitDirection::North)})}));
  const RoomPtr one = area.get_room(1);

  // The new South exit carries the same default id as room 2's North exit, so it takes that exit's
  // place and the count stays at 1.
  auto with_exit = area.upsert_exit(2, ExitCache::from(exit_to(ExitDirection::South)));
  ASSERT_TRUE(with_exit);
  EXPECT_EQ(with_exit->rev(), 11);
  ASSERT_EQ(with_exit->get_room(2)->exits.size(), 1U);
  EXPECT_EQ(with_exit->get_room(2)->exits[0].from_direction, ExitDirection::South);
  // Compares pointers: the room that was not edited must be the same object in both versions, not
  // an equal copy.
  EXPECT_EQ(with_exit->get_room(1), one);

  // Even a copy with unchanged content counts as an edit: the revision goes from 11 to 12 and room
  // 1 moves behind room 2 in the list.
  const AreaCache moved = with_exit->upsert_room_cache(1, std::make_shared<const RoomCache>(*one));
  EXPECT_EQ(moved.rev(), 12);
  EXPECT_EQ(moved.room_list().back()->room_number, 1);
  EXPECT_EQ(moved.room_list().size(), 2U);
  EXPECT_EQ(moved.upsert_room_cache(200, std::make_shared<const RoomCache>(RoomCache::empty(200))).max_room_number(), 200);

  auto missing = area.upsert_exit(99, ExitCache::from(exit_to(ExitDirection::East)));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Room 99 not found in area " + area.id().to_string());
}

TEST(AreaCacheTest, RepeatedRoomNumbersAreReplacedTogetherByAnUpsert) {
  map::RoomWithDetails later = room(4);
  later.title = "later";
  // Lookup by number gives the later of the two, while the list still holds both. The upsert then
  // takes out both entries and appends one, so the size drops from 2 to 1.
  const AreaCache area = AreaCache::new_with_area(area_with_rooms({room(4), later}));
  EXPECT_EQ(area.get_room(4)->title, "later");
  EXPECT_EQ(area.room_list().size(), 2U);
  EXPECT_EQ(area.upsert_room_cache(4, std::make_shared<const RoomCache>(RoomCache::empty(4))).room_list().size(), 1U);
}

// Edits used to carry has_secrets over, so the first secret room of an area
// (or the removal of its last one) went unseen until the area was reloaded.
TEST(AreaCacheTest, EveryRebuildRecomputesTheSecretMark) {
  const AreaCache plain = AreaCache::new_with_area(area_with_rooms({room(1), room(2)}));
  ASSERT_FALSE(plain.has_secrets());
  const AreaCache secret = plain.upsert_room_cache(
      2, std::make_shared<const RoomCache>(plain.get_room(2)->apply_updates(patch([](map::RoomUpdates& u) { u.is_secret = true; }))));
  EXPECT_TRUE(secret.has_secrets());
  const AreaCache cleared = secret.upsert_room_cache(
      2, std::make_shared<const RoomCache>(secret.get_room(2)->apply_updates(patch([](map::RoomUpdates& u) { u.is_secret = false; }))));
  EXPECT_FALSE(cleared.has_secrets());
  map::Exit hidden_secret = exit_to(ExitDirection::East);
  hidden_secret.is_secret = true;
  // Starts again from the plain area, so the mark can come from nothing but this exit. The label
  // below is tried the same way.
  auto exit_secret = plain.upsert_exit(1, ExitCache::from(hidden_secret));
  ASSERT_TRUE(exit_secret);
  EXPECT_TRUE(exit_secret->has_secrets());
  map::Label label;
  label.is_secret = true;
  EXPECT_TRUE(plain.upsert_label(label.id, label).has_secrets());

  map::AreaWithDetails only_property = area_with_rooms({room(1)});
  only_property.properties.push_back(map::Property{"key", "v", true});
  EXPECT_TRUE(AreaCache::new_with_area(only_property).has_secrets());
}

TEST(AreaCacheTest, TagsAreMatchedInTheirNormalisedForm) {
  map::RoomWithDetails r = room(1);
  // Tags in a document are taken as written; the query is what gets trimmed and upper-cased. So "
  // forest\t" finds "FOREST", but "lower" is looked up as "LOWER" and misses the stored "lower".
  r.tags = {"FOREST", "lower", "STRASSE"};
  const AreaCache area = AreaCache::new_with_area(area_with_rooms({r}));
  const RoomPtr got = area.get_room(1);
  EXPECT_TRUE(got->has_tag("  forest\t"));
  EXPECT_FALSE(got->has_tag("lower"));
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \x9F escape.
  EXPECT_TRUE(got->has_tag("stra\xC3\x9F" "e"));  // ß upper-cases to SS
  EXPECT_EQ(normalize_tag("\xE2\x80\x83 inn "), "INN");  // em space trimmed
  // Blank tags are dropped and repeats are kept, so four entries become two.
  EXPECT_EQ(normalize_filter_tags({" ", "a", "", "a"}), (std::vector<std::string>{"A", "A"}));
}

TEST(AreaCacheTest, PropertiesKeepTheLastOfOneName) {
  map::RoomWithDetails r = room(1);
  // The second "k" replaces the first. Names are compared with their case, so "K" finds nothing.
  r.properties = {{"k", "first", false}, {"k", "second", true}};
  const AreaCache area = AreaCache::new_with_area(area_with_rooms({r}));
  EXPECT_EQ(area.get_room(1)->get_property("k"), "second");
  EXPECT_FALSE(area.get_room(1)->get_property("K"));
}

}  // namespace
}  // namespace korvel::mapper
