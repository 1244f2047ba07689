// The first fill of the snapshot: what the summary says, what a failed
// fetch leaves out, and that changes made while the load runs survive it;
// the reload of one area from storage after a refused edit.

#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "cloud/mapper/mapper_harness.h"
#include "support/log_capture.h"
#include "support/map_generator.h"

namespace korvel::mapper {
namespace {

using ::testing::HasSubstr;

class LoadAreasTest : public MapperHarness {};

TEST_F(LoadAreasTest, AFailedFetchIsLoggedAndSkipped) {
  for (std::uint8_t n : {1, 2, 3}) backend->put_area(area_doc(n));
  backend->fail("get_area " + area_id(2).to_string(), CloudError::Network{"reset"});
  start();
  test::LogCapture log;
  auto summary = run(mapper->load_all_areas());
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->areas.size(), 2U);
  EXPECT_EQ(summary->areas[0].area_id, area_id(1));
  EXPECT_EQ(summary->areas[1].area_id, area_id(3));
  EXPECT_EQ(summary->areas[1].name, "Area 3");
  EXPECT_EQ(summary->areas[1].source, 1) << "what the back-end says it fetched from";
  EXPECT_TRUE(area(area_id(1)) && area(area_id(3)));
  EXPECT_FALSE(area(area_id(2)));
  EXPECT_THAT(log.text(), HasSubstr("Failed to load area " + area_id(2).to_string() + ": Network error: reset"));
}

TEST_F(LoadAreasTest, SharedMeansNamedOwnerOrNotOwned) {
  map::AreaWithDetails named = area_doc(1);
  named.area.owner_nickname = "ann";
  named.area.access = map::AreaAccess{.is_owner = true};
  map::AreaWithDetails viewer = area_doc(2);
  viewer.area.access = map::AreaAccess{.is_owner = false, .can_edit = true};
  backend->put_area(named);
  backend->put_area(viewer);
  backend->put_area(area_doc(3));
  start();
  auto summary = run(mapper->load_all_areas());
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->areas.size(), 3U);
  EXPECT_TRUE(summary->areas[0].shared);
  EXPECT_TRUE(summary->areas[1].shared);
  EXPECT_FALSE(summary->areas[2].shared);
}

TEST_F(LoadAreasTest, AFailedListingLeavesTheSnapshotAndAnEmptyOneKeepsTheExclusions) {
  start();
  mapper->set_area_enabled(area_id(4), false);
  backend->fail("list_areas", CloudError::NotSignedIn{"no"});
  const AtlasPtr before = mapper->get_current_atlas();
  auto failed = run(mapper->load_all_areas());
  ASSERT_FALSE(failed);
  EXPECT_EQ(mapper->get_current_atlas(), before);
  backend->stop_failing("list_areas");
  auto empty = run(mapper->load_all_areas());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->areas.empty());
  EXPECT_FALSE(mapper->is_area_enabled(area_id(4)));
}

// A plain replacement at the end of the load would drop the area created
// and the area disabled while it fetched.
TEST_F(LoadAreasTest, WhatChangesWhileTheLoadFetchesSurvivesIt) {
  backend->put_area(area_doc(1));
  start();
  backend->hold("get_area");
  auto loading = spawn(mapper->load_all_areas());
  ASSERT_TRUE(backend->wait_for("get_area", 1));
  auto made = run(mapper->create_area("Made meanwhile"));
  ASSERT_TRUE(made);
  mapper->set_area_enabled(area_id(1), false);
  backend->release("get_area");
  ASSERT_TRUE(loading.get());
  EXPECT_TRUE(area(area_id(1)));
  EXPECT_TRUE(area(*made)) << "the area created during the load is kept";
  EXPECT_FALSE(mapper->is_area_enabled(area_id(1)));
  EXPECT_TRUE(mapper->get_current_atlas()->area_is_excluded(area_id(1)));
}

TEST_F(LoadAreasTest, AtlasCallsPassThroughAndLeaveTheSnapshot) {
  map::AreaWithDetails doc = area_doc(1);
  doc.area.atlas_id = map::AtlasId{uuid_of(0xa1)};
  backend->put_area(doc);
  start();
  load();
  const AtlasPtr before = mapper->get_current_atlas();
  auto atlas = run(mapper->create_atlas_in("Maps", true));
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->name, "Maps");
  ASSERT_TRUE(run(mapper->rename_atlas(atlas->id, "Renamed")).has_value() == false)
      << "the recording store keeps no atlases, so the default refuses";
  EXPECT_EQ(run(mapper->delete_atlas(*doc.area.atlas_id)).error().display(),
            "Invalid input: this backend does not support atlases");
  auto listed = run(mapper->list_areas());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1U);
  EXPECT_EQ(mapper->get_current_atlas(), before);
  EXPECT_EQ(area(area_id(1))->meta().atlas_id, doc.area.atlas_id);
  EXPECT_EQ(mapper->stats().queued.load(), 0U);
}

// The snapshot keeps an edit storage refused until the area is read again;
// the reload puts storage's copy back, over whatever the snapshot holds.
TEST_F(LoadAreasTest, AReloadPutsBackWhatStorageHoldsAfterARefusedEdit) {
  backend->put_area(area_doc(1, {room(1, "Old"), room(2, "Kept")}));
  start();
  load();
  backend->fail("update_room", CloudError::InvalidInput{"disk full"});
  mapper->upsert_room({area_id(1), 1}, titled("Refused"));
  ASSERT_TRUE(drained());
  EXPECT_EQ(mapper->stats().failed.load(), 1U);
  ASSERT_EQ(area(area_id(1))->get_room(1)->title, "Refused") << "what a sync pass leaves as it is";
  backend->stop_failing("update_room");

  auto reloaded = run(mapper->reload_area(area_id(1)));
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Old");
  EXPECT_EQ(area(area_id(1))->get_room(2)->title, "Kept");
  EXPECT_EQ(area(area_id(1))->rev(), 1) << "storage's revision, not the local count";

  backend->drop_area(area_id(1));
  auto gone = run(mapper->reload_area(area_id(1)));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(area(area_id(1))) << "a failed read changes nothing";
}

// Writes still queued would be fetched over; the reload waits for them,
// and reads again when one began while it read.
TEST_F(LoadAreasTest, AReloadWaitsForTheAreasQueuedWrites) {
  backend->put_area(area_doc(1, {room(1, "Old")}));
  // No sync pass to read the area beside the reload.
  backend->set_supports_sync(false);
  start();
  load();
  backend->hold("update_room");
  mapper->upsert_room({area_id(1), 1}, titled("Queued"));
  ASSERT_TRUE(backend->wait_for("update_room", 1));
  auto reloading = spawn(mapper->reload_area(area_id(1)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(backend->count("get_area"), 1U) << "only the load's read so far";
  backend->release("update_room");
  auto reloaded = reloading.get();
  ASSERT_TRUE(reloaded) << reloaded.error().display();
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Queued");
  EXPECT_EQ(area(area_id(1))->rev(), 2);

  // Held past the patience: the snapshot is left to the writes.
  backend->hold("update_room");
  mapper->upsert_room({area_id(1), 1}, titled("Stuck"));
  ASSERT_TRUE(backend->wait_for("update_room", 2));
  auto waited = run(mapper->reload_area(area_id(1)));
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().is<CloudError::PendingOperations>());
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Stuck");
  backend->release("update_room");
}

}  // namespace
}  // namespace korvel::mapper

namespace korvel::mapper {
namespace {

// A large area of one title and description, as a generated wilderness is.
map::AreaWithDetails wilderness(std::uint64_t seed, int columns, int rows) {
  test::MapGeneratorOptions o;
  o.seed = seed;
  o.columns = columns;
  o.rows = rows;
  o.levels = 1;
  o.min_description = 40;
  o.max_description = 40;
  o.labels = 0;
  o.shapes = 0;
  map::AreaWithDetails doc = test::generate_area(o);
  for (map::RoomWithDetails& r : doc.rooms) {
    r.title = "Wilderness";
    r.description = "Grass runs to the edge of sight.";
  }
  return doc;
}

// While a large area of same-titled rooms loads, a script's rooms go on
// being made in a small area beside it, each answered as made, none lost
// when the large area's snapshot publishes, and the large area whole.
TEST_F(LoadAreasTest, RoomsMadeBesideALargeLoadAreNeitherHeldNorLost) {
  backend->put_area(area_doc(1, {room(1), room(2), room(3)}));
  start();
  load();
  map::AreaWithDetails big = wilderness(7, 250, 240);
  big.area.rev = 1;
  const AreaId big_id = big.area.id;
  backend->put_area(std::move(big));
  auto loading = spawn(mapper->load_all_areas());
  std::vector<RoomNumber> made;
  auto slowest = std::chrono::steady_clock::duration::zero();
  while (loading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    const auto began = std::chrono::steady_clock::now();
    auto number = mapper->create_room(area_id(1), titled("Beside"));
    slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
    ASSERT_TRUE(number);
    made.push_back(*number);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(loading.get());
  RecordProperty("slowest_create_us",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
  const AreaPtr small = area(area_id(1));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->room_list().size(), 3 + made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i], static_cast<RoomNumber>(4 + i));
    ASSERT_TRUE(small->get_room(made[i])) << made[i];
  }
  const AreaPtr large = area(big_id);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->room_list().size(), 60'000U);
  EXPECT_EQ(mapper->get_current_atlas()->rooms_by_text("Wilderness\r\nGrass runs to the edge of sight.").size(), 60'000U);
  ASSERT_TRUE(drained());
  EXPECT_EQ(backend->stored(area_id(1))->rooms.size(), 3 + made.size()) << "every room made was written";
}

}  // namespace
}  // namespace korvel::mapper

namespace korvel::mapper {
namespace {

// A script that asks about an area before the first load ends waits for
// that area, and only for it: an area the snapshot holds already, or one
// the listing does not name, answers at once while another is read.
TEST_F(LoadAreasTest, ACallWaitsOnlyForTheAreasTheLoadHasYetToBring) {
  start();
  auto made = run(mapper->create_area("Harbour"));
  ASSERT_TRUE(made);
  backend->put_area(area_doc(2, {room(1)}));
  mapper->expect_load();
  EXPECT_TRUE(mapper->still_loading(&*made)) << "before the load lists, any area may be one it brings";
  backend->hold("list_areas");
  backend->hold("get_area");
  auto loading = spawn(mapper->load_all_areas());
  ASSERT_TRUE(backend->wait_for("list_areas", 1));
  EXPECT_TRUE(mapper->still_loading(nullptr));
  backend->release("list_areas");
  ASSERT_TRUE(backend->wait_for("get_area", 1));
  ASSERT_TRUE(eventually([&] { return !mapper->still_loading(&*made); })) << "held already, so not read again";
  const AreaId unlisted = area_id(9);
  EXPECT_FALSE(mapper->still_loading(&unlisted));
  const AreaId second = area_id(2);
  EXPECT_TRUE(mapper->still_loading(&second));
  EXPECT_TRUE(mapper->still_loading(nullptr));

  std::promise<bool> held_when_answered;
  std::thread asking([&] {
    const bool loaded = mapper->await_loaded(&second);
    held_when_answered.set_value(loaded && area(second) != nullptr);
  });
  auto answered = held_when_answered.get_future();
  EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  backend->release("get_area");
  EXPECT_TRUE(answered.get()) << "answered once the area is in the snapshot";
  asking.join();
  ASSERT_TRUE(loading.get());
  EXPECT_FALSE(mapper->still_loading(nullptr));
}

// However the load ends, nothing waits for it any more, and what did not
// come is missing for good rather than waited for again.
TEST_F(LoadAreasTest, NothingWaitsOnceTheLoadGivesUpOnAnArea) {
  struct Case {
    const char* what;
    std::function<void(std::future<CloudResult<LoadMapsSummary>>&)> end;
  };
  const AreaId second = area_id(2);
  const std::vector<Case> cases = {
      {"its fetch failed",
       [&](auto& loading) {
         backend->fail("get_area " + second.to_string(), CloudError::Network{"reset"});
         backend->release("list_areas");
         backend->release("get_area");
         ASSERT_TRUE(loading.get());
       }},
      {"the listing failed",
       [&](auto& loading) {
         backend->fail("list_areas", CloudError::Network{"reset"});
         backend->release("list_areas");
         backend->release("get_area");
         ASSERT_FALSE(loading.get());
       }},
      {"the session closed its map",
       [&](auto& loading) {
         mapper->close();
         backend->release("list_areas");
         backend->release("get_area");
         (void)loading.get();
       }},
      {"the load stalled past the patience",
       [&](auto&) {
         EXPECT_FALSE(mapper->await_loaded(&second, std::chrono::milliseconds(20)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    backend = std::make_shared<test::RecordingMapBackend>();
    backend->put_area(area_doc(1));
    backend->put_area(area_doc(2));
    start();
    mapper->expect_load();
    backend->hold("list_areas");
    backend->hold("get_area");
    auto loading = spawn(mapper->load_all_areas());
    ASSERT_TRUE(backend->wait_for("list_areas", 1));
    c.end(loading);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(mapper->await_loaded(&second, std::chrono::seconds(10)));
    EXPECT_FALSE(mapper->still_loading(&second));
    EXPECT_FALSE(mapper->still_loading(nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    backend->release_all();
    if (loading.valid()) (void)loading.get();
    mapper.reset();
    io.reset();
  }
}

}  // namespace
}  // namespace korvel::mapper
