// The mapper's queue: edits from several threads all reach the snapshot and
// the storage, each thread's in its own order, one storage call at a time;
// the counters and pending writes balance whatever the storage answers.

#include <mutex>

#include "cloud/mapper/mapper_harness.h"
#include "cloud/mapper/mapper_inner.h"
#include "cloud/mapper/operation_queue.h"
#include "support/log_capture.h"

namespace korvel::mapper {
namespace {

class OperationQueueTest : public MapperHarness {};

TEST_F(OperationQueueTest, TwoThreadsOfAThousandUpsertsEachAllArriveInTheirOrder) {
  const AreaId id = area_id(1);
  backend->put_area(area_doc(1));
  start();
  load();
  // Storage takes nothing until released: every edit waits in the queue.
  backend->hold("update_room");
  constexpr int kEach = 1000;
  const auto upserts = [&](int thread) {
    for (int i = 0; i < kEach; ++i) {
      const RoomNumber n = thread * kEach + i + 1;
      mapper->upsert_room(RoomKey{id, n}, titled(std::to_string(thread)));
    }
  };
  std::thread a(upserts, 0);
  std::thread b(upserts, 1);
  a.join();
  b.join();

  const AreaPtr held = area(id);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->rooms().size(), 2U * kEach) << "no edit lost to the other thread's publish";
  EXPECT_EQ(held->max_room_number(), 2 * kEach);
  EXPECT_EQ(mapper->pending_writes(id), 2U * kEach);
  EXPECT_TRUE(backend->wait_for("update_room", 1));
  EXPECT_EQ(backend->count("update_room"), 1U) << "one call at a time";

  backend->release("update_room");
  ASSERT_TRUE(drained());
  EXPECT_EQ(mapper->stats().queued.load(), 2U * kEach);
  EXPECT_EQ(mapper->stats().succeeded.load(), 2U * kEach);
  EXPECT_EQ(mapper->stats().failed.load(), 0U);
  EXPECT_EQ(mapper->pending_writes(id), 0U);

  std::array<RoomNumber, 2> last{0, kEach};
  std::size_t seen = 0;
  for (const std::string& call : backend->calls()) {
    if (!call.starts_with("update_room")) continue;
    const RoomNumber n = std::stoi(call.substr(call.rfind(' ') + 1));
    const int thread = n > kEach ? 1 : 0;
    EXPECT_EQ(n, last[thread] + 1) << "thread " << thread << " out of order at " << call;
    last[thread] = n;
    ++seen;
  }
  EXPECT_EQ(seen, 2U * kEach);
  EXPECT_EQ(backend->stored(id)->rooms.size(), 2U * kEach);
}

TEST_F(OperationQueueTest, FailedCallsAreCountedAndLoggedAndTheSnapshotKeepsTheEdits) {
  const AreaId id = area_id(1);
  backend->put_area(area_doc(1, {room(1), room(2)}));
  start();
  load();
  test::LogCapture log;
  backend->fail("set_room_property", CloudError::Database{"disk full"});
  mapper->set_room_property(RoomKey{id, 1}, "a", "1");
  mapper->set_room_property(RoomKey{id, 2}, "b", "2");
  mapper->add_room_tag(RoomKey{id, 1}, "shop");
  ASSERT_TRUE(drained());
  EXPECT_EQ(mapper->stats().failed.load(), 2U);
  EXPECT_EQ(mapper->stats().succeeded.load(), 1U) << "the calls after a failure still run";
  EXPECT_EQ(mapper->pending_writes(id), 0U);
  EXPECT_EQ(area(id)->get_room(1)->get_property("a"), "1");
  EXPECT_EQ(area(id)->get_room(2)->get_property("b"), "2");
  const std::string text = log.text();
  const std::string warning = "Failed to handle sync operation: Database error: disk full";
  std::size_t warnings = 0;
  for (auto at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++warnings;
  EXPECT_EQ(warnings, 2U) << text;
}

TEST_F(OperationQueueTest, AnEditOfAnAreaNotLoadedChangesNothingYetReachesStorage) {
  start();
  const AtlasPtr before = mapper->get_current_atlas();
  backend->hold("delete_label");
  const AreaId absent = area_id(9);
  mapper->delete_label(absent, uuid_of(1));
  mapper->rename_area(absent, "x");
  mapper->delete_label(absent, uuid_of(2));
  EXPECT_EQ(mapper->get_current_atlas(), before);
  EXPECT_EQ(mapper->stats().queued.load(), 3U);
  EXPECT_EQ(mapper->pending_writes(absent), 3U);
  backend->release("delete_label");
  ASSERT_TRUE(drained());
  EXPECT_EQ(mapper->pending_writes(absent), 0U);
  EXPECT_EQ(backend->count("delete_label"), 2U);
  EXPECT_EQ(mapper->stats().failed.load(), 3U) << "the store does not have the area";
}

TEST_F(OperationQueueTest, WhatWasQueuedIsStillPerformedAfterTheLastHandleGoes) {
  backend->put_area(area_doc(1));
  start();
  load();
  backend->hold("update_room");
  for (RoomNumber n = 1; n <= 3; ++n) mapper->upsert_room(RoomKey{area_id(1), n}, titled("t"));
  const AtlasPtr kept = mapper->get_current_atlas();
  mapper.reset();
  backend->release("update_room");
  EXPECT_TRUE(backend->wait_for("update_room", 3));
  EXPECT_TRUE(eventually([&] { return backend->stored(area_id(1))->rooms.size() == 3; }));
  EXPECT_EQ(kept->get_area(area_id(1))->rooms().size(), 3U) << "a snapshot outlives its mapper";
}

// Room upserts wait in the snapshot's cell until someone publishes them; the
// task does so as it takes each upsert, before its storage call, so no reader
// is left to pay for a pile of them. Other edits publish on their own.
TEST_F(OperationQueueTest, TheTaskPublishesWaitingUpsertsAsItTakesEachUpsert) {
  backend->put_area(area_doc(1, {room(1)}));
  io = std::make_unique<sync::IoThread>();
  auto [sender, receiver] = sync::make_channel<AreaSyncOperation>(sync::kUnbounded);
  auto stats = std::make_shared<MapperStats>();
  auto pending = std::make_shared<PendingWrites>();
  std::mutex mutex;
  std::vector<std::size_t> stored_before;  // the room writes storage had taken at each publish
  OperationTask task{std::move(receiver), backend, pending, stats, nullptr, nullptr, [&] {
                       std::lock_guard lock(mutex);
                       stored_before.push_back(backend->count("update_room"));
                     },
                     nullptr};
  spawn_sync_task(io->executor(), std::move(task));
  OperationQueue queue(std::move(sender), stats, pending);
  const AreaId id = area_id(1);
  queue.send(op::UpsertRoom{titled("a"), RoomKey{id, 1}});
  queue.send(op::AddRoomTag{"shop", RoomKey{id, 1}});
  queue.send(op::SetRoomProperty{"k", "v", RoomKey{id, 1}});
  queue.send(op::UpsertRoom{titled("b"), RoomKey{id, 2}});
  ASSERT_TRUE(eventually([&] { return stats->succeeded.load() + stats->failed.load() == 4; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(stored_before, (std::vector<std::size_t>{0, 1}));
}

// A flush settles once storage has answered every edit queued before it;
// each refusal is told to one flush, counted, and a later flush whose edits
// were all kept resolves.
TEST_F(OperationQueueTest, AFlushSettlesOnceEveryEarlierEditIsKeptAndCountsTheRefusedOnce) {
  const AreaId id = area_id(1);
  backend->put_area(area_doc(1));
  start();
  load();
  backend->hold("update_room");
  for (RoomNumber n = 1; n <= 3; ++n) mapper->upsert_room(RoomKey{id, n}, titled("Kept"));
  auto first = spawn(mapper->flush_writes());
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "storage holds them";
  backend->release("update_room");
  const CloudStatus kept = first.get();
  EXPECT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(backend->count("update_room"), 3U);

  backend->fail("update_room", CloudError::Internal{"No space left on device"});
  for (RoomNumber n = 4; n <= 5; ++n) mapper->upsert_room(RoomKey{id, n}, titled("Refused"));
  const CloudStatus refused = run(mapper->flush_writes());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Internal error: 2 map edits could not be saved: No space left on device");
  backend->stop_failing("update_room");
  mapper->upsert_room(RoomKey{id, 6}, titled("Kept again"));
  EXPECT_TRUE(run(mapper->flush_writes())) << "the refusals were told to the flush before";
  EXPECT_TRUE(run(mapper->flush_writes())) << "nothing queued: at once";
}

// Storage that takes a while for each room, as a large area's journal does.
class SlowStore final : public test::RecordingMapBackend {
 public:
  backends::Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    co_return co_await test::RecordingMapBackend::set_room_property(room, std::move(name), std::move(value));
  }
};

// An editor that paces itself after each edit never runs much more than a
// second ahead of a slow storage, and does not wait on one that keeps
// nothing at all (a service that does not answer).
TEST_F(OperationQueueTest, PacedEditsStayAboutASecondAheadOfStorageAndDoNotWaitOnAStalledOne) {
  backend = std::make_shared<SlowStore>();
  const AreaId id = area_id(1);
  backend->put_area(area_doc(1, {room(1)}));
  start();
  load();
  const KeptLedger& kept = *mapper->inner()->kept;
  auto most_behind = KeptLedger::Clock::duration::zero();
  int n = 0;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
       std::chrono::steady_clock::now() < end;) {
    mapper->set_room_property(RoomKey{id, 1}, "step", std::to_string(++n));
    mapper->pace_writes();
    most_behind = std::max(most_behind, kept.behind(KeptLedger::Clock::now()));
  }
  EXPECT_GT(most_behind, kMostBehind / 2) << "the burst outran the storage: " << n << " edits";
  EXPECT_LT(most_behind, kMostBehind + std::chrono::milliseconds(150));
  ASSERT_TRUE(drained());

  backend->hold("set_room_property");
  mapper->set_room_property(RoomKey{id, 1}, "step", "stalled");
  std::this_thread::sleep_for(kStallPatience + std::chrono::milliseconds(100));
  const auto began = std::chrono::steady_clock::now();
  mapper->set_room_property(RoomKey{id, 1}, "step", "still stalled");
  mapper->pace_writes();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  backend->release("set_room_property");
}

}  // namespace
}  // namespace korvel::mapper
