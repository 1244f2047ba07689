// The sync engine against the recording store: what a pass fetches, purges
// and drops, how wake-ups coalesce, what status each failure leaves, and
// that writes still queued are never fetched over.

#include <gmock/gmock.h>

#include "cloud/mapper/mapper_harness.h"
#include "cloud/mapper/sync_engine.h"
#include "support/log_capture.h"

namespace korvel::mapper {
namespace {

using ::testing::HasSubstr;

// Drives the sync engine through the mapper against a backend that records its calls and can hold
// or fail them. A pass lists the areas with sync_state, fetches those that are new or changed and
// drops those that are gone; the tests follow it through the recorded calls, the sync status and
// the areas in view. passes waits for a given listing and the end of its pass, while pass also
// wakes the engine. Holding a call stops a pass at a known point, so that an edit, a load or a
// wake-up can fall in the middle of it.
class SyncEngineTest : public MapperHarness {
 protected:
  // Set in the constructor so that the backend already offers sync when a test calls start().
  SyncEngineTest() { backend->set_supports_sync(true); }

  // Waits until the pass that made the n-th listing call has ended.
  bool passes(std::size_t n) {
    // The status alone would not do, as it may still show the end of the pass before. The listing
    // must have been called for the n-th time first.
    return backend->wait_for("sync_state", n) &&
           eventually([&] { return mapper->sync_status()->state != SyncState::Syncing; });
  }
  // Wakes the engine and waits for the pass it makes.
  bool pass() {
    // The count is taken before the wake-up. Taken after it, a quick pass might already be in it,
    // and the wait would be for a listing that does not come.
    const std::size_t n = backend->count("sync_state");
    mapper->wake_sync();
    return passes(n + 1);
  }
  // Puts a copy with the given revision into the backend, as though the area had been changed
  // elsewhere. doc is taken by value, so the caller's document keeps its own revision.
  void restore(map::AreaWithDetails doc, std::int64_t rev) {
    doc.area.rev = rev;
    backend->put_area(std::move(doc));
  }
};

TEST_F(SyncEngineTest, TheFirstPassFetchesEveryListedArea) {
  backend->put_area(area_doc(1, {room(1)}));
  backend->put_area(area_doc(2));
  start();
  ASSERT_TRUE(passes(1));
  EXPECT_TRUE(area(area_id(1)) && area(area_id(2)));
  EXPECT_EQ(mapper->sync_generation(), 2U);
  const SyncStatusPtr status = mapper->sync_status();
  EXPECT_EQ(status->state, SyncState::Idle);
  EXPECT_TRUE(status->time);
  EXPECT_FALSE(status->message);
}

// A pass that meets a running load leaves the areas to it rather than read
// and publish them one by one beside it; a load that fails hands them back.
TEST_F(SyncEngineTest, APassBesideARunningLoadWaitsForItsEnd) {
  for (std::uint8_t n : {1, 2}) backend->put_area(area_doc(n));
  // Both calls are held so that the load is certain to be running when the pass gets its listing.
  backend->hold("list_areas");
  backend->hold("sync_state");
  start();
  ASSERT_TRUE(backend->wait_for("sync_state", 1));
  auto loading = spawn(mapper->load_all_areas());
  ASSERT_TRUE(backend->wait_for("list_areas", 1));
  backend->release("sync_state");
  // Nothing signals that the pass is waiting, so it is given time in which a wrong fetch would
  // show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(backend->count("get_area"), 0U) << "nothing read while the load runs";
  EXPECT_EQ(mapper->sync_status()->state, SyncState::Syncing);
  // The failure is set before the release, so that the held load runs into it.
  backend->fail("list_areas", CloudError::Network{"reset"});
  backend->release("list_areas");
  EXPECT_FALSE(loading.get());
  ASSERT_TRUE(eventually([&] { return mapper->sync_status()->state != SyncState::Syncing; }));
  // One fetch for each area, made by the pass after the load has failed.
  EXPECT_EQ(backend->count("get_area"), 2U);
  EXPECT_TRUE(area(area_id(1)) && area(area_id(2)));
}

TEST_F(SyncEngineTest, ARevisionChangeRefetchesOnWakeAndOnlyThen) {
  map::AreaWithDetails doc = area_doc(1);
  backend->put_area(doc);
  start();
  ASSERT_TRUE(passes(1));
  doc.area.name = "Renamed elsewhere";
  restore(doc, 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(area(area_id(1))->name(), "Area 1") << "nothing happens until a wake or the period";
  ASSERT_TRUE(pass());
  EXPECT_EQ(area(area_id(1))->name(), "Renamed elsewhere");
  EXPECT_EQ(area(area_id(1))->rev(), 5);
  const std::size_t fetches = backend->count("get_area");
  ASSERT_TRUE(pass());
  EXPECT_EQ(backend->count("get_area"), fetches) << "an unchanged listing fetches nothing";
}

TEST_F(SyncEngineTest, AFingerprintChangePurgesBeforeItRefetches) {
  map::AreaWithDetails doc = area_doc(1);
  doc.area.access = map::AreaAccess{.is_owner = true};
  backend->put_area(doc);
  start();
  ASSERT_TRUE(passes(1));
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = true};
  backend->put_area(doc);
  // Marks where the second pass begins, so that its calls can be compared as a complete list,
  // order included.
  const std::size_t before = backend->calls().size();
  ASSERT_TRUE(pass());
  const std::vector<std::string> calls = backend->calls();
  const std::vector<std::string> after(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  const std::string id = area_id(1).to_string();
  EXPECT_EQ(after, (std::vector<std::string>{"sync_state", "note_sync_rows 1", "purge_area " + id, "get_area " + id}));
  EXPECT_EQ(area(area_id(1))->meta().access, doc.area.access);
}

TEST_F(SyncEngineTest, AnAreaGoneFromTheListingIsDroppedAndItsLinkersRefetched) {
  map::RoomWithDetails linker = room(1);
  map::Exit e;
  e.id = uuid_of(0xe1);
  e.to_area_id = area_id(2);
  e.to_room_number = 1;
  linker.exits.push_back(e);
  backend->put_area(area_doc(1, {linker}));
  backend->put_area(area_doc(2, {room(1)}));
  start();
  ASSERT_TRUE(passes(1));
  const std::uint64_t generation = mapper->sync_generation();
  backend->drop_area(area_id(2));
  ASSERT_TRUE(pass());
  EXPECT_FALSE(area(area_id(2)));
  EXPECT_GT(mapper->sync_generation(), generation);
  const auto calls = backend->calls();
  EXPECT_EQ(std::ranges::count(calls, "purge_area " + area_id(2).to_string()), 1);
  EXPECT_EQ(std::ranges::count(calls, "purge_area " + area_id(1).to_string()), 1) << "the area linking into it";
  // One fetch is from the first pass and one from after the drop: the exit in area 1 led into the
  // area that is gone, so the old copy could not be kept.
  EXPECT_EQ(std::ranges::count(calls, "get_area " + area_id(1).to_string()), 2);

  backend->drop_area(area_id(1));
  ASSERT_TRUE(pass());
  EXPECT_TRUE(mapper->get_current_atlas()->areas().empty()) << "an empty listing drops every area";
}

TEST_F(SyncEngineTest, WakeUpsDuringAPassMakeExactlyOneMore) {
  backend->hold("sync_state");
  start();
  ASSERT_TRUE(backend->wait_for("sync_state", 1));
  // All three wake-ups arrive while the first pass is held at its listing, so together they must
  // lead to one more listing, two in all.
  for (int i = 0; i < 3; ++i) mapper->wake_sync();
  backend->release("sync_state");
  ASSERT_TRUE(passes(2));
  // Leaves time for a third pass, if there were one, to be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(backend->count("sync_state"), 2U);
}

TEST_F(SyncEngineTest, EachFailureLeavesItsStatus) {
  struct Case {
    CloudError error;
    SyncState state;
    bool warned;
  };
  const std::vector<Case> cases{
      {CloudError::Network{"down"}, SyncState::Offline, false},
      {CloudError::NotSignedIn{"signed out"}, SyncState::SignedOut, false},
      {CloudError::Authentication{"expired"}, SyncState::SignedOut, false},
      {CloudError::ClientOutdated{}, SyncState::Outdated, false},
      {CloudError::Database{"broken"}, SyncState::Idle, true},
  };
  start();
  ASSERT_TRUE(passes(1));
  // One pass has to succeed first, so that there is a time for the failing passes to leave alone.
  const auto succeeded_at = mapper->sync_status()->time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.display());
    // A new capture for each case keeps a warning from an earlier one out of the search below.
    test::LogCapture log;
    backend->fail("sync_state", c.error);
    ASSERT_TRUE(pass());
    const SyncStatusPtr status = mapper->sync_status();
    EXPECT_EQ(status->state, c.state);
    EXPECT_EQ(status->message, c.error.display());
    EXPECT_EQ(status->time, succeeded_at) << "a failed pass keeps the last success's time";
    // Comparing the search with warned works both ways: the database error must be logged, and the
    // other failures must show in the status only.
    EXPECT_EQ(log.text().find("Sync tick failed: " + c.error.display()) != std::string::npos, c.warned);
  }
}

TEST_F(SyncEngineTest, ARefusedOrMissingListingFallsBackToTheAreaList) {
  backend->put_area(area_doc(1));
  backend->fail("sync_state", CloudError::EmailNotVerified{});
  start();
  // A refused listing call is still recorded, so passes can count on it here as well.
  ASSERT_TRUE(passes(1));
  EXPECT_EQ(mapper->sync_status()->state, SyncState::Limited);
  EXPECT_TRUE(area(area_id(1)));
  backend->stop_failing("sync_state");
  backend->set_listing(false);
  ASSERT_TRUE(pass());
  EXPECT_EQ(mapper->sync_status()->state, SyncState::Idle);
  // One for the refused listing and one for the backend that has none.
  EXPECT_EQ(backend->count("list_areas"), 2U);
  backend->fail("list_areas", CloudError::Network{"gone"});
  ASSERT_TRUE(pass());
  EXPECT_EQ(mapper->sync_status()->state, SyncState::Offline);
}

TEST_F(SyncEngineTest, ANewCredentialResolvesTheViewerAgainAndRefetchesEverything) {
  backend->put_area(area_doc(1));
  start();
  ASSERT_TRUE(passes(1));
  backend->set_auth_generation(1);
  ASSERT_TRUE(pass());
  EXPECT_EQ(backend->count("get_area"), 2U) << "every listed area is new to the engine again";
}

// Fetched while an edit waited for storage: publishing the fetch would take
// the edit out of the view.
TEST_F(SyncEngineTest, AnEditQueuedDuringAFetchStaysInView) {
  map::AreaWithDetails doc = area_doc(1, {room(1)});
  backend->put_area(doc);
  start();
  ASSERT_TRUE(passes(1));
  // The new revision gives the next pass a reason to fetch the area.
  restore(doc, 2);
  backend->hold("get_area");
  // Holding the write keeps the edit queued for the whole pass, so the engine can see that the
  // fetched copy lacks it.
  backend->hold("update_room");
  const std::size_t fetches = backend->count("get_area");
  mapper->wake_sync();
  ASSERT_TRUE(backend->wait_for("get_area", fetches + 1));
  mapper->upsert_room(RoomKey{area_id(1), 1}, titled("Edited"));
  backend->release("get_area");
  ASSERT_TRUE(passes(2));
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Edited");

  // Once the write drains the engine comes back by itself.
  backend->release("update_room");
  ASSERT_TRUE(eventually([&] { return backend->count("get_area") == fetches + 2; }));
  // The revision is the restored 2 raised by the stored edit, so 3 shows that the copy fetched
  // after the write is now in view.
  ASSERT_TRUE(eventually([&] { return area(area_id(1))->rev() == 3; }));
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Edited");
}

// The same with the write done before the fetch returns: what was fetched
// may predate it, so it is fetched again rather than shown.
TEST_F(SyncEngineTest, AnEditStoredDuringAFetchIsFetchedAgain) {
  map::AreaWithDetails doc = area_doc(1, {room(1)});
  backend->put_area(doc);
  start();
  ASSERT_TRUE(passes(1));
  restore(doc, 2);
  backend->hold("get_area");
  const std::size_t fetches = backend->count("get_area");
  mapper->wake_sync();
  ASSERT_TRUE(backend->wait_for("get_area", fetches + 1));
  mapper->upsert_room(RoomKey{area_id(1), 1}, titled("Edited"));
  // Unlike in the test before, the write is finished while the fetch is still held. No edit is
  // left in the queue when the fetch returns, so the engine has to notice by other means that one
  // was made meanwhile.
  ASSERT_TRUE(drained());
  EXPECT_EQ(backend->stored(area_id(1))->rooms.front().title, "Edited");
  backend->release("get_area");
  ASSERT_TRUE(passes(2));
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Edited") << "the older copy is not shown";
  ASSERT_TRUE(eventually([&] { return area(area_id(1))->rev() == 3; }));
  EXPECT_EQ(area(area_id(1))->get_room(1)->title, "Edited");
}

// Purged for its new access while a write waits: without a wake-up when the
// write drains, the area would stay out of the view.
TEST_F(SyncEngineTest, AnAreaPurgedWithWritesPendingComesBackWhenTheyDrain) {
  map::AreaWithDetails doc = area_doc(1, {room(1)});
  doc.area.access = map::AreaAccess{.is_owner = true};
  backend->put_area(doc);
  start();
  ASSERT_TRUE(passes(1));
  backend->hold("update_room");
  // Room 2 is not in the backend's document, so until this write is stored it exists only as a
  // queued edit.
  mapper->upsert_room(RoomKey{area_id(1), 2}, titled("Two"));
  doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true};
  backend->put_area(doc);
  ASSERT_TRUE(pass());
  EXPECT_FALSE(area(area_id(1))) << "purged and removed at once";
  // Counted before the write is released. The test does not wake the engine after this, so the one
  // further listing must come from the drained write.
  const std::size_t listings = backend->count("sync_state");
  backend->release("update_room");
  ASSERT_TRUE(eventually([&] { return area(area_id(1)) != nullptr; }));
  EXPECT_EQ(backend->count("sync_state"), listings + 1);
  // Room 2 came only from the held write, so finding it shows that the area was fetched after the
  // write was stored.
  EXPECT_TRUE(area(area_id(1))->get_room(2));
  EXPECT_EQ(area(area_id(1))->meta().access, doc.area.access);
}

}  // namespace
}  // namespace korvel::mapper
