// The edits both whole-area back-ends share: what each changes, and what it
// leaves alone.

#include <chrono>

#include <gtest/gtest.h>

#include "cloud/backends/area_edits.h"

namespace korvel::backends::area_edits {
namespace {

// Ids built from the same number compare equal, so a test can rebuild an id wherever it needs one
// instead of keeping the first.
map::AreaId area_id(std::uint8_t n) {
  map::AreaId id;
  id.value.data[0] = n;
  return id;
}

// Every field about the destination is filled, even when the area and room are left out, so a test
// can tell what an edit cleared from what was never set.
map::Exit exit_to(std::optional<map::AreaId> area, std::optional<map::RoomNumber> room, std::uint8_t id) {
  map::Exit e;
  e.id.data[0] = id;
  e.to_area_id = area;
  e.to_room_number = room;
  e.to_direction = map::ExitDirection::South;
  e.to_unknown = true;
  e.to_area_token = "token";
  e.path = "path";
  return e;
}

// The title follows from the number, so a room no edit has touched can be recognised later:
// room(5) is "Room 5".
map::RoomWithDetails room(map::RoomNumber n, std::vector<map::Exit> exits = {}) {
  map::RoomWithDetails r;
  r.room_number = n;
  r.title = "Room " + std::to_string(n);
  r.exits = std::move(exits);
  return r;
}

TEST(AreaEditsTest, DeletingARoomRemovesEveryCopyAndClearsExitsThatLedThere) {
  const map::AreaId here = area_id(1);
  map::AreaWithDetails a;
  // The three exits name room 2 and differ in their area: this one, none, and area 9. Room 2
  // itself is held twice with room 3 between, so a deletion that stopped at the first match would
  // leave three rooms instead of two.
  a.rooms = {room(1, {exit_to(here, 2, 1), exit_to(std::nullopt, 2, 2), exit_to(area_id(9), 2, 3)}), room(2),
             room(3), room(2)};
  delete_room(a, here, 2);
  ASSERT_EQ(a.rooms.size(), 2U);
  EXPECT_EQ(a.rooms[0].room_number, 1);
  EXPECT_EQ(a.rooms[1].room_number, 3);
  const auto& exits = a.rooms[0].exits;
  // The target goes; the exit, its marks and its token stay.
  EXPECT_FALSE(exits[0].to_area_id || exits[0].to_room_number || exits[0].to_direction);
  EXPECT_TRUE(exits[0].to_unknown);
  EXPECT_EQ(exits[0].to_area_token, "token");
  EXPECT_EQ(exits[0].path, "path");
  // Without an area, or into another area, an exit is not this room's.
  EXPECT_EQ(exits[1].to_room_number, 2);
  // This exit also names room 2, so the number alone is not enough for a match; the area has to
  // agree as well.
  EXPECT_EQ(exits[2].to_area_id, area_id(9));

  // A number no room has still clears what pointed at it.
  map::AreaWithDetails b;
  b.rooms = {room(1, {exit_to(here, 7, 1)})};
  delete_room(b, here, 7);
  EXPECT_EQ(b.rooms.size(), 1U);
  EXPECT_FALSE(b.rooms[0].exits[0].to_room_number);
}

TEST(AreaEditsTest, UpsertRoomPatchesTheFirstRoomOrAppendsANewOne) {
  const map::AreaId here = area_id(1);
  map::AreaWithDetails a;
  a.rooms = {room(5), room(5)};
  // The external id and the tags are put on the first of the two rooms. The patch below clears the
  // one and does not mention the other, so the tags must come through as they were.
  a.rooms[0].external_id = "ext";
  a.rooms[0].tags = {"INN"};
  map::RoomUpdates patch;
  patch.title = "Renamed";
  patch.external_id = map::ExternalIdChange::clear();
  // Taken before the call, so a creation time set during the call cannot be earlier than this.
  const auto before = std::chrono::system_clock::now();
  const map::Room answer = upsert_room(a, here, 5, patch);
  EXPECT_EQ(a.rooms[0].title, "Renamed");
  EXPECT_FALSE(a.rooms[0].external_id);
  EXPECT_EQ(a.rooms[0].tags, map::TagSet{"INN"});
  EXPECT_EQ(a.rooms[1].title, "Room 5") << "only the first room of a number";
  EXPECT_EQ(answer.area_id, here);
  EXPECT_EQ(answer.title, "Renamed");
  EXPECT_GE(answer.created_at, before) << "the moment of the call, also for a room that existed";

  map::RoomUpdates fresh;
  fresh.x = 2.5F;
  // No room has number 9, so one is appended with the patch applied to it. Its title stays empty
  // because the patch carries none; "Room 9" would come from this file's helper, not from the
  // edit.
  const map::Room added = upsert_room(a, here, 9, fresh);
  ASSERT_EQ(a.rooms.size(), 3U);
  EXPECT_EQ(a.rooms.back().room_number, 9);
  EXPECT_EQ(a.rooms.back().x, 2.5F);
  EXPECT_EQ(a.rooms.back().title, "");
  EXPECT_EQ(added.room_number, 9);
}

// The index finds what a scan of the rooms finds, after each step of a run
// of upserts (new numbers, repeats), exits, rooms appended under a number
// already held (the first stays the one found), and deletions (after which
// the index is told to forget, as every edit that removes rooms does).
TEST(AreaEditsTest, TheRoomIndexFindsTheRoomAScanFinds) {
  enum class Kind : std::uint8_t { Upsert, Exit, AppendRepeat, Delete };
  struct Step {
    Kind kind;
    map::RoomNumber number;
  };
  const map::AreaId id = area_id(1);
  map::AreaWithDetails area;
  // Number 4 is held twice before the index has seen the rooms at all, so its first look already
  // has to settle on the earlier one.
  area.rooms = {room(4), room(2), room(4)};
  RoomIndex index;
  const std::vector<Step> steps{{Kind::Upsert, 2},       {Kind::Upsert, 9},  {Kind::Exit, 4},    {Kind::Upsert, 10},
                                {Kind::AppendRepeat, 9}, {Kind::Upsert, 9},  {Kind::Exit, 9},    {Kind::Delete, 4},
                                {Kind::Upsert, 4},       {Kind::Exit, 4},    {Kind::Delete, 2},  {Kind::Delete, 10},
                                {Kind::Upsert, 2},       {Kind::Upsert, 11}, {Kind::Exit, 11},   {Kind::AppendRepeat, 2},
                                {Kind::Exit, 2},         {Kind::Delete, 9},  {Kind::Upsert, 12}, {Kind::Exit, 12}};
  int step_number = 0;
  for (const Step& step : steps) {
    // The counter goes up here, so the trace reads one lower than the title given just below: the
    // thirteenth step is traced as "step 12" and titles its room "step 13".
    SCOPED_TRACE(testing::Message() << "step " << step_number++);
    map::RoomUpdates u;
    u.title = "step " + std::to_string(step_number);
    switch (step.kind) {
      case Kind::Upsert: (void)upsert_room(area, index, id, step.number, u); break;
      case Kind::Exit: ASSERT_TRUE(create_room_exit(area.rooms, index, map::RoomKey{id, step.number}, {})); break;
      // This goes straight into the vector without telling the index, which still has to answer
      // correctly at the check that ends the step.
      case Kind::AppendRepeat: area.rooms.push_back(room(step.number)); break;
      case Kind::Delete:
        delete_room(area, id, step.number);
        // delete_room is not handed the index, so forgetting is left to the caller. Rooms behind a
        // removed one have moved up, and what the index knew of them no longer holds.
        index.forget();
        break;
    }
    // The range takes in numbers no step uses, such as 0, 3 and 13, so a miss is compared with the
    // scan as well as a hit.
    for (map::RoomNumber n = 0; n <= 13; ++n) EXPECT_EQ(index.find(area.rooms, n), find_room(area, n)) << "room " << n;
  }
  // Edits through the index went to the first room of a number.
  std::vector<const map::RoomWithDetails*> twos;
  for (const map::RoomWithDetails& r : area.rooms) {
    if (r.room_number == 2) twos.push_back(&r);
  }
  ASSERT_EQ(twos.size(), 2U);
  // Deleting 2 removed the original room, and the upsert two steps later, the thirteenth step,
  // appended a new one. The repeat was pushed behind it afterwards, so the exit added next belongs
  // to the earlier room and the repeat keeps the helper's title and no exits.
  EXPECT_EQ(twos[0]->title, "step 13");
  EXPECT_EQ(twos[0]->exits.size(), 1U);
  EXPECT_EQ(twos[1]->title, "Room 2");
  EXPECT_TRUE(twos[1]->exits.empty());
  // Both rooms numbered 9 went in the eighteenth step, so the index must report a miss here and
  // not lead to a room it once found.
  EXPECT_EQ(create_room_exit(area.rooms, index, map::RoomKey{id, 9}, {}).error().display(),
            "Room 9 not found in area " + id.to_string());
}

TEST(AreaEditsTest, PropertiesAreMatchedByteForByteAndKeepTheirSecretMark) {
  std::vector<map::Property> props = {{"Zone", "old", true}};
  upsert_property(props, "Zone", "new");
  // A name that differs in case is another property: it is appended and starts without the secret
  // mark, while the first entry keeps the mark its new value did not mention.
  upsert_property(props, "zone", "other");
  ASSERT_EQ(props.size(), 2U);
  EXPECT_EQ(props[0].value, "new");
  EXPECT_TRUE(props[0].is_secret);
  EXPECT_EQ(props[1].name, "zone");
  EXPECT_FALSE(props[1].is_secret);
}

TEST(AreaEditsTest, ANewExitTakesItsDefaultsAndNeedsItsRoom) {
  std::vector<map::RoomWithDetails> rooms = {room(1)};
  map::ExitArgs args;
  args.from_direction = map::ExitDirection::Up;
  args.to_room_number = 4;
  auto made = create_room_exit(rooms, map::RoomKey{area_id(1), 1}, args);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path, "");
  EXPECT_EQ(made->command, "");
  EXPECT_EQ(made->style, map::ExitStyle::Normal);
  EXPECT_FALSE(made->is_secret || made->to_unknown);
  EXPECT_EQ(made->color, "");
  // The answer equals what was stored, id included, so a caller can use the returned id for later
  // edits.
  EXPECT_EQ(rooms[0].exits, std::vector<map::Exit>{*made});
  EXPECT_EQ(made->id.version(), boost::uuids::uuid::version_random_number_based);

  auto missing = create_room_exit(rooms, map::RoomKey{area_id(1), 99}, args);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Room 99 not found in area " + area_id(1).to_string());
}

// Any new destination, or none, ends an exit's lead into an unknown map, as
// the mapper's caches have it; a new arrival direction alone does not.
TEST(AreaEditsTest, ANewDestinationEndsTheLeadIntoAnUnknownMap) {
  struct Case {
    const char* name;
    map::ExitUpdates patch;
    bool still_unknown;
  };
  map::ExitUpdates to_area;
  to_area.to_area_id = area_id(3);
  map::ExitUpdates to_room;
  to_room.to_room_number = 8;
  map::ExitUpdates cleared;
  // Both fields are set on purpose, to see which one counts; the check after the loop uses this
  // patch again.
  cleared.clear_to = true;
  cleared.to_room_number = 8;
  map::ExitUpdates direction;
  direction.to_direction = map::ExitDirection::North;
  map::ExitUpdates styled;
  styled.style = map::ExitStyle::Dashed;
  const std::vector<Case> cases = {
      {"another area", to_area, false},   {"another room", to_room, false},
      {"no destination", cleared, false}, {"an arrival direction alone", direction, true},
      {"a style alone", styled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Patches are applied in place, so each case needs its own exit, which starts with the unknown
    // mark and a token. The two are expected to stay or go together.
    map::Exit e = exit_to(area_id(1), 2, 1);
    apply_exit_updates(e, c.patch);
    EXPECT_EQ(e.to_unknown, c.still_unknown);
    EXPECT_EQ(e.to_area_token.has_value(), c.still_unknown);
  }
  map::Exit e = exit_to(area_id(1), 2, 1);
  apply_exit_updates(e, cleared);
  EXPECT_FALSE(e.to_area_id || e.to_room_number || e.to_direction) << "clear_to wins over the patch's room";
}

TEST(AreaEditsTest, AnExitIdHeldTwiceIsUpdatedFirstAndDeletedEverywhere) {
  map::AreaWithDetails a;
  a.rooms = {room(1, {exit_to(std::nullopt, std::nullopt, 5)}), room(2, {exit_to(std::nullopt, std::nullopt, 5)})};
  // A copy, not a reference, because the exit it comes from is deleted below and the id is still
  // needed for the last check.
  const boost::uuids::uuid id = a.rooms[0].exits[0].id;
  map::ExitUpdates patch;
  patch.path = "changed";
  ASSERT_TRUE(update_exit(a, id, patch));
  EXPECT_EQ(a.rooms[0].exits[0].path, "changed");
  EXPECT_EQ(a.rooms[1].exits[0].path, "path");
  delete_exit(a, id);
  EXPECT_TRUE(a.rooms[0].exits.empty() && a.rooms[1].exits.empty());
  EXPECT_EQ(update_exit(a, id, patch).error().display(), "Exit not found: " + boost::uuids::to_string(id));
}

TEST(AreaEditsTest, LabelsAndShapesGetNewIdsAndTheirDefaults) {
  map::AreaWithDetails a;
  const map::Label l = create_label(a, map::LabelArgs{});
  EXPECT_EQ(l.background_color, "");
  EXPECT_FALSE(l.is_secret);
  const map::Shape s = create_shape(a, map::ShapeArgs{});
  // A shape starts with a real stroke width while its colours stay unset, unlike a label, whose
  // background colour is an empty text.
  EXPECT_EQ(s.stroke_width, 1.0F);
  EXPECT_FALSE(s.background_color || s.stroke_color);
  EXPECT_NE(l.id, s.id);

  map::LabelUpdates text;
  text.text = "Inn";
  EXPECT_TRUE(update_label(a, l.id, text));
  EXPECT_EQ(a.labels[0].text, "Inn");
  EXPECT_EQ(a.labels[0].id, l.id);
  // A label's id does not reach a shape, although the area holds one: the two kinds are looked up
  // apart.
  EXPECT_EQ(update_shape(a, l.id, {}).error().display(), "Shape not found: " + boost::uuids::to_string(l.id));
}

}  // namespace
}  // namespace korvel::backends::area_edits
