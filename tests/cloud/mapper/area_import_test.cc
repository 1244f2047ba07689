// Areas imported from outside: fresh ids per area, links followed within the
// list, secret marks kept, and what storage took published even when a
// later area fails.

#include "cloud/mapper/area_import.h"
#include "mapper_harness.h"

namespace korvel::mapper {
namespace {

using cloud::api::CloudError;
using cloud::api::CloudResult;

// Fills in every field the import treats specially: the target and arrival side, which are
// followed or cut; the unknown mark and the token, which must go; and the secret mark, which must
// stay.
map::Exit exit_to(const AreaId& area, map::RoomNumber room) {
  map::Exit e;
  e.to_area_id = area;
  e.to_room_number = room;
  e.to_direction = map::ExitDirection::South;
  e.is_secret = true;
  e.to_unknown = true;
  e.to_area_token = "tok";
  return e;
}

TEST(AreaImport, EachAreaGetsItsOwnIdAndExitsFollowTheListOrLoseTheirTarget) {
  map::AreaWithDetails x = area_doc(1, {room(1), room(2)});
  map::AreaWithDetails y = area_doc(2, {room(7)});
  map::AreaWithDetails twin = area_doc(2, {room(8)});  // the same old id as y
  // One exit for each way a target can turn out: the exit's own area, another area of the list,
  // and area 9, which the list does not hold.
  x.rooms[0].exits = {exit_to(x.area.id, 2), exit_to(y.area.id, 7), exit_to(area_id(9), 3)};
  x.rooms[0].is_secret = true;
  x.area.access = map::AreaAccess{};
  x.area.owner_nickname = "someone";
  x.linked_areas.push_back({});
  map::Label label;
  label.is_secret = true;
  x.labels.push_back(label);
  x.properties.push_back({"p", "v", true});

  const auto out = rewrite_for_import({x, y, twin});
  ASSERT_EQ(out.size(), 3u);
  // Both came in under one id, so the new ids have to be given per list entry and not per old id.
  EXPECT_NE(out[1].area.id, out[2].area.id);
  for (const auto& a : out) {
    EXPECT_NE(a.area.id, x.area.id);
    EXPECT_NE(a.area.id, y.area.id);
    EXPECT_EQ(a.area.rev, 1);
    // The access that x came in with is replaced, and all six rights are granted.
    EXPECT_EQ(a.area.access, (map::AreaAccess{true, true, true, true, true, true}));
  }
  const auto& exits = out[0].rooms[0].exits;
  EXPECT_EQ(exits[0].to_area_id, out[0].area.id);
  EXPECT_EQ(exits[0].to_room_number, 2);
  // Into the old id the list holds twice: the later area.
  EXPECT_EQ(exits[1].to_area_id, out[2].area.id);
  // The arrival side survives with a target that was followed. When the target is lost, area, room
  // and direction are cleared together, as the third exit shows.
  EXPECT_EQ(exits[1].to_direction, map::ExitDirection::South);
  EXPECT_FALSE(exits[2].to_area_id);
  EXPECT_FALSE(exits[2].to_room_number);
  EXPECT_FALSE(exits[2].to_direction);
  for (const auto& e : exits) {
    EXPECT_NE(e.id, x.rooms[0].exits[0].id);
    EXPECT_FALSE(e.to_unknown);
    EXPECT_FALSE(e.to_area_token);
    // Secret content stays secret for whoever the copy is shared with.
    EXPECT_TRUE(e.is_secret);
  }
  EXPECT_TRUE(out[0].rooms[0].is_secret);
  EXPECT_TRUE(out[0].labels[0].is_secret);
  EXPECT_TRUE(out[0].properties[0].is_secret);
  EXPECT_FALSE(out[0].area.owner_nickname);
  EXPECT_TRUE(out[0].linked_areas.empty());
}

// Stores imports as a plain store would; the call numbered `fail_at` fails.
class ImportingBackend : public test::RecordingMapBackend {
 public:
  // Compared with a count that starts at 0, so 1 fails the second import and the default of -1
  // fails none.
  int fail_at = -1;
  int calls = 0;
  backends::Pending<void> import_local_area(map::AreaWithDetails area) override {
    // The count goes up before the failure returns, so a failed call is counted too. The area is
    // stored only when the call does not fail.
    if (calls++ == fail_at) co_return CloudError::Internal{"disk full"};
    put_area(std::move(area));
    co_return CloudResult<void>{};
  }
};

class AreaImportTest : public MapperHarness {};

TEST_F(AreaImportTest, WhatStorageTookIsPublishedWhenALaterAreaFails) {
  auto importing = std::make_shared<ImportingBackend>();
  importing->fail_at = 1;
  backend = importing;
  start();
  // Counted before the import so that the check at the end does not depend on how many areas the
  // atlas starts with.
  const auto before = mapper->get_current_atlas()->areas().size();
  auto result = run(mapper->import_areas({area_doc(1, {room(1)}), area_doc(2), area_doc(3)}));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().display().find("disk full"), std::string::npos) << result.error().display();
  // Two calls for three areas: the import stops at the failure and the third area is not tried.
  // The first was stored, so the atlas grows by exactly one.
  EXPECT_EQ(importing->calls, 2);
  EXPECT_EQ(mapper->get_current_atlas()->areas().size(), before + 1);
}

TEST_F(AreaImportTest, TwoAreasWithOneOldIdAreStoredAsTwo) {
  auto importing = std::make_shared<ImportingBackend>();
  backend = importing;
  start();
  // The room numbers tell the two apart: the ids come back in the order of the input, so the first
  // must hold room 1 and the second room 2.
  auto result = run(mapper->import_areas({area_doc(4, {room(1)}), area_doc(4, {room(2)})}));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 2u);
  EXPECT_NE((*result)[0], (*result)[1]);
  ASSERT_TRUE(area((*result)[0]) && area((*result)[1]));
  EXPECT_TRUE(area((*result)[0])->get_room(1));
  EXPECT_TRUE(area((*result)[1])->get_room(2));
}

class CreateRoomTest : public MapperHarness {};

TEST_F(CreateRoomTest, WritersRacingOnOneAreaNeverShareANumber) {
  backend->put_area(area_doc(1));
  start();
  load();
  constexpr int kPerWriter = 300;
  std::vector<std::vector<map::RoomNumber>> got(4);
  std::vector<std::thread> writers;
  // Each thread appends to a vector of its own and the outer vector is not resized while they run,
  // so the results need no lock.
  for (auto& numbers : got) {
    writers.emplace_back([&] {
      for (int i = 0; i < kPerWriter; ++i) {
        auto n = mapper->create_room(area_id(1), titled("r"));
        // A failed call leaves no number behind, so it shows up below as a total short of 1200.
        if (n) numbers.push_back(*n);
      }
    });
  }
  // The vectors may be read only once their writers have been joined.
  for (auto& w : writers) w.join();
  std::set<map::RoomNumber> all;
  // The set folds repeats together, so a number handed out twice leaves fewer than 4 * 300 = 1200
  // entries.
  for (const auto& numbers : got) all.insert(numbers.begin(), numbers.end());
  EXPECT_EQ(all.size(), 4u * kPerWriter);
  EXPECT_EQ(area(area_id(1))->rooms().size(), 4u * kPerWriter);
  // No area was stored under this id, so there is nothing to number a room in and the call has to
  // fail.
  EXPECT_FALSE(mapper->create_room(area_id(9), titled("r")));
  EXPECT_TRUE(drained());
}

}  // namespace
}  // namespace korvel::mapper
