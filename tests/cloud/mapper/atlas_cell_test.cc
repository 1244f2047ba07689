// The snapshot's cell under a change that takes long to build: edits,
// reads and waiting upserts go on beside it, and what they published is in
// the snapshot the long change publishes.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "cloud/mapper/atlas_cell.h"

namespace korvel::mapper {
namespace {

AreaId id_of(std::uint8_t n) {
  AreaId id;
  id.value.data[0] = n;
  return id;
}

AreaPtr area_of(std::uint8_t n, int rooms) {
  map::AreaWithDetails doc;
  doc.area.id = id_of(n);
  doc.area.name = "Area " + std::to_string(n);
  for (int r = 1; r <= rooms; ++r) {
    map::RoomWithDetails room;
    room.room_number = r;
    room.title = "Room";
    doc.rooms.push_back(room);
  }
  return share(AreaCache::new_with_area(std::move(doc)));
}

map::RoomUpdates titled(std::string title) {
  map::RoomUpdates u;
  u.title = std::move(title);
  return u;
}

constexpr auto kPatience = std::chrono::seconds(5);

// While a long build stands (it waits on `release`), an edit of another
// area, a delete, a change of exclusions, a read and a waiting upsert each
// finish; the build's snapshot then holds its own area and every one of
// them.
TEST(AtlasCellTest, EditsBesideALongBuildNeitherWaitForItNorAreLost) {
  AtlasCell cell(share(AtlasCache().insert_area(id_of(1), area_of(1, 3)).insert_area(id_of(2), area_of(2, 2))));
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto building = std::async(std::launch::async, [&] {
    return cell.update_aside([&](const AtlasPtr& base) {
      started.set_value();
      released.wait();
      return share(base->insert_area(id_of(3), area_of(3, 500)));
    });
  });
  started.get_future().wait();

  auto edits = std::async(std::launch::async, [&] {
    cell.update([&](const AtlasPtr& current) {
      return replace_area(current, id_of(1), [&](const AreaCache& a) {
        return std::optional(a.upsert_room_cache(4, std::make_shared<const RoomCache>(RoomCache::empty(4).apply_updates(titled("Made beside")))));
      });
    });
    cell.update([&](const AtlasPtr& current) { return share(current->delete_area(id_of(2))); });
    auto disabled = std::make_shared<const AreaIdSet>(AreaIdSet{id_of(1)});
    cell.update([&](const AtlasPtr& current) { return share(current->with_disabled_areas(disabled)); });
    cell.defer(WaitingUpsert{RoomKey{id_of(1), 2}, titled("Waited")});
    return cell.load();
  });
  ASSERT_EQ(edits.wait_for(kPatience), std::future_status::ready) << "an edit waited for the long build";
  const AtlasPtr beside = edits.get();
  EXPECT_FALSE(beside->get_area(id_of(3))) << "the long build has not published yet";
  ASSERT_TRUE(beside->find_room(RoomKey{id_of(1), 2}));
  EXPECT_EQ(beside->find_room(RoomKey{id_of(1), 2})->title, "Waited");

  release.set_value();
  ASSERT_EQ(building.wait_for(kPatience), std::future_status::ready);
  const AtlasPtr after = building.get();
  EXPECT_EQ(after, cell.load());
  ASSERT_TRUE(after->get_area(id_of(3)));
  EXPECT_EQ(after->get_area(id_of(3))->room_list().size(), 500U);
  ASSERT_TRUE(after->find_room(RoomKey{id_of(1), 4}));
  EXPECT_EQ(after->find_room(RoomKey{id_of(1), 4})->title, "Made beside");
  EXPECT_EQ(after->find_room(RoomKey{id_of(1), 2})->title, "Waited");
  EXPECT_FALSE(after->get_area(id_of(2))) << "deleted beside the build";
  EXPECT_TRUE(after->area_is_excluded(id_of(1))) << "disabled beside the build";
  // The indexes follow the carried areas: area 1 is disabled, area 3 not.
  for (const RoomHit& hit : after->rooms_by_text("Room\r\n")) EXPECT_EQ(hit.area_id, id_of(3));
  EXPECT_EQ(after->rooms_by_text("Room\r\n").size(), 500U);
}

// A long build that changes nothing publishes nothing: what was published
// meanwhile stays.
TEST(AtlasCellTest, ALongBuildThatChangesNothingLeavesWhatWasPublishedMeanwhile) {
  AtlasCell cell(share(AtlasCache().insert_area(id_of(1), area_of(1, 1))));
  const AtlasPtr kept = cell.update_aside([&](const AtlasPtr& base) {
    cell.update([&](const AtlasPtr& current) { return share(current->insert_area(id_of(2), area_of(2, 1))); });
    return base;
  });
  EXPECT_TRUE(kept->get_area(id_of(2)));
  EXPECT_EQ(kept, cell.load());
}

}  // namespace
}  // namespace korvel::mapper
