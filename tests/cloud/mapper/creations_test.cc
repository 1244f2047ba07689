// Creations: storage first, then the stored record into the snapshot. Exits,
// labels and shapes queue behind the edits made before them.

#include <map>
#include <mutex>

#include "cloud/mapper/mapper_harness.h"
#include "cloud/mapper/operation_queue.h"

namespace korvel::mapper {
namespace {

class CreationsTest : public MapperHarness {
 protected:
  void SetUp() override {
    backend->put_area(area_doc(1, {room(1)}));
    start();
    load();
  }
  const AreaId id = area_id(1);
};

// An exit to a room upserted a moment ago reaches storage after the room
// does, however long the upsert waits in the queue.
TEST_F(CreationsTest, AnExitOnARoomStillInTheQueueFindsTheRoom) {
  backend->hold("update_room");
  mapper->upsert_room(RoomKey{id, 5}, titled("Fresh"));
  map::ExitArgs args;
  args.from_direction = map::ExitDirection::West;
  auto created = spawn(mapper->create_exit(RoomKey{id, 5}, args));
  auto label = spawn(mapper->create_label(id, map::LabelArgs{}));
  // Both creations have been handed on: to the queue, or (were they not
  // queued) straight to storage.
  ASSERT_TRUE(eventually([&] {
    return mapper->pending_writes(id) + backend->count("create_room_exit") + backend->count("create_label") == 3;
  }));
  backend->release("update_room");
  const CloudResult<Uuid> exit = created.get();
  ASSERT_TRUE(exit) << exit.error().display();
  ASSERT_TRUE(label.get());
  const RoomPtr r = area(id)->get_room(5);
  ASSERT_EQ(r->exits.size(), 1U);
  EXPECT_EQ(r->exits.front().id, *exit);
  EXPECT_EQ(r->exits.front().from_direction, map::ExitDirection::West);
  const auto calls = backend->calls();
  const auto at = [&](std::string_view op) {
    return std::ranges::find_if(calls, [&](const std::string& c) { return c.starts_with(op); }) - calls.begin();
  };
  EXPECT_LT(at("update_room"), at("create_room_exit"));
  EXPECT_LT(at("create_room_exit"), at("create_label"));
  ASSERT_TRUE(drained());
  EXPECT_EQ(mapper->pending_writes(id), 0U);
}

// Exits stored in a burst enter the snapshot together, a few dozen at a
// time, each in its room and in the order made, and each creator hears of
// its exit only once it is there; a refusal among them costs the others
// nothing.
TEST_F(CreationsTest, ABurstOfExitsEntersTheSnapshotInFewPublishes) {
  mapper->upsert_room(RoomKey{id, 2}, titled("Two"));
  mapper->upsert_room(RoomKey{id, 3}, titled("Three"));
  backend->hold("update_room");
  std::vector<std::future<CloudResult<Uuid>>> created;
  std::vector<RoomNumber> rooms;
  for (int i = 0; i < 70; ++i) {
    map::ExitArgs args;
    args.from_direction = static_cast<map::ExitDirection>(i % 4);
    args.command = "go " + std::to_string(i);
    rooms.push_back(1 + i % 3);
    created.push_back(spawn(mapper->create_exit(RoomKey{id, rooms.back()}, args)));
    if (i == 40) created.push_back(spawn(mapper->create_exit(RoomKey{id, 77}, map::ExitArgs{})));
  }
  ASSERT_TRUE(eventually([&] { return mapper->pending_writes(id) == 2 + 71; }));
  const std::int64_t rev_before = area(id)->rev();
  backend->release("update_room");
  std::map<RoomNumber, std::vector<Uuid>> made;
  for (std::size_t i = 0, n = 0; i < created.size(); ++i) {
    const CloudResult<Uuid> r = created[i].get();
    if (i == 41) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    const RoomNumber room = rooms[n++];
    const auto& exits = area(id)->get_room(room)->exits;
    EXPECT_TRUE(std::ranges::any_of(exits, [&](const ExitCache& e) { return e.id == *r; })) << i;
    made[room].push_back(*r);
  }
  // 70 exits: two full publishes of 32, then the 6 left when the queue ran dry.
  EXPECT_EQ(area(id)->rev() - rev_before, 3);
  for (const auto& [room, ids] : made) {
    std::vector<Uuid> held;
    for (const ExitCache& e : area(id)->get_room(room)->exits) held.push_back(e.id);
    EXPECT_EQ(held, ids) << "room " << room;
  }
  ASSERT_TRUE(drained());
}

// What a group of creators heard: "<ticket> shown" for an exit that was in
// its room when it was answered, "<ticket> <error>" for a refusal, and
// "flush".
class HeardExits final : public ExitCreators {
 public:
  HeardExits(const Mapper& m, std::map<std::uint64_t, RoomKey> rooms) : mapper_(m), rooms_(std::move(rooms)) {}

  void answer(std::uint64_t ticket, CloudResult<map::Exit> result) override {
    std::string heard = std::to_string(ticket) + " ";
    if (!result) {
      heard += result.error().display();
    } else {
      const RoomKey room = rooms_.at(ticket);
      const RoomPtr r = mapper_.get_current_atlas()->get_area(room.area_id)->get_room(room.room_number);
      const bool shown = r && std::ranges::any_of(r->exits, [&](const ExitCache& e) { return e.id == result->id; });
      heard += shown ? "shown" : "not shown";
    }
    std::lock_guard lock(mutex_);
    heard_.push_back(std::move(heard));
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    heard_.emplace_back("flush");
  }
  std::vector<std::string> heard() {
    std::lock_guard lock(mutex_);
    return heard_;
  }

 private:
  const Mapper& mapper_;
  const std::map<std::uint64_t, RoomKey> rooms_;
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// Exits queued for two groups of creators, with a refusal among them: each
// group hears of a refusal at once, of its stored exits only once they are
// in the snapshot, in the order queued, and flushes once per publish that
// held any of its exits. A group whose exit the queue never took hears that
// the queue closed.
TEST_F(CreationsTest, QueuedExitsAnswerEachGroupOncePerPublish) {
  backend->hold("update_room");
  mapper->upsert_room(RoomKey{id, 2}, titled("Two"));
  std::map<std::uint64_t, RoomKey> rooms;
  for (std::uint64_t t = 1; t <= 41; ++t) rooms[t] = RoomKey{id, t == 21 ? 77 : static_cast<RoomNumber>(1 + t % 2)};
  auto odd = std::make_shared<HeardExits>(*mapper, rooms);
  auto even = std::make_shared<HeardExits>(*mapper, rooms);
  for (const auto& [ticket, room] : rooms) {
    map::ExitArgs args;
    args.command = "go " + std::to_string(ticket);
    mapper->queue_exit(room, args, ticket % 2 ? odd : even, ticket);
  }
  ASSERT_TRUE(eventually([&] { return mapper->pending_writes(id) == 1 + 41; }));
  backend->release("update_room");
  ASSERT_TRUE(drained());

  // Stored in order: 32 exits (tickets 1-33 without 21) make the first
  // publish, the 8 left the second, when the queue runs dry.
  std::vector<std::string> odd_heard{"21 Room 77 not found in area " + id.to_string(), "flush"};
  std::vector<std::string> even_heard;
  for (std::uint64_t t = 1; t <= 41; ++t) {
    if (t == 21) continue;
    (t % 2 ? odd_heard : even_heard).push_back(std::to_string(t) + " shown");
    if (t == 33) {
      odd_heard.emplace_back("flush");
      even_heard.emplace_back("flush");
    }
  }
  odd_heard.emplace_back("flush");
  even_heard.emplace_back("flush");
  EXPECT_EQ(odd->heard(), odd_heard);
  EXPECT_EQ(even->heard(), even_heard);
  std::vector<std::string> commands;
  std::vector<std::string> queued;
  for (const ExitCache& e : area(id)->get_room(2)->exits) commands.push_back(e.command.value_or(""));
  for (int t = 1; t <= 41; t += 2) {
    if (t != 21) queued.push_back("go " + std::to_string(t));
  }
  EXPECT_EQ(commands, queued);

  auto [sender, receiver] = sync::make_channel<AreaSyncOperation>(sync::kUnbounded);
  receiver.close();
  auto gone = std::make_shared<HeardExits>(*mapper, rooms);
  const OperationQueue closed(std::move(sender), std::make_shared<MapperStats>(), std::make_shared<PendingWrites>());
  closed.send(op::CreateExit{RoomKey{id, 1}, map::ExitArgs{}, ExitCompletion(gone, 5)});
  EXPECT_EQ(gone->heard(), (std::vector<std::string>{"5 Internal error: " + std::string(kQueueClosed), "flush"}));
}

TEST_F(CreationsTest, AStorageErrorComesBackUnchangedAndPublishesNothing) {
  const AtlasPtr before = mapper->get_current_atlas();
  auto missing = run(mapper->create_exit(RoomKey{id, 77}, map::ExitArgs{}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Room 77 not found in area " + id.to_string());
  backend->fail("create_area", CloudError::NotSignedIn{"sign in first"});
  auto area_made = run(mapper->create_area("Nope"));
  ASSERT_FALSE(area_made);
  EXPECT_EQ(area_made.error().display(), "Not signed in: sign in first");
  EXPECT_EQ(mapper->get_current_atlas(), before);
}

TEST_F(CreationsTest, ANewAreaEntersEmptyWithWhatStorageAnswered) {
  const map::AtlasId atlas{uuid_of(0xa7)};
  auto made = run(mapper->create_area_in("Cellar", atlas));
  ASSERT_TRUE(made);
  const AreaPtr a = area(*made);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name(), "Cellar");
  EXPECT_EQ(a->rev(), 1);
  EXPECT_EQ(a->meta().atlas_id, atlas);
  EXPECT_TRUE(a->rooms().empty());
  ASSERT_TRUE(run(mapper->create_area("Plain")));
  ASSERT_TRUE(run(mapper->create_area_ephemeral("Session")));
  ASSERT_TRUE(run(mapper->create_area_in("Loose", std::nullopt)));
  std::vector<std::string> requests;
  for (const auto& c : backend->calls()) {
    if (c.starts_with("create_area")) requests.push_back(c);
  }
  EXPECT_EQ(requests, (std::vector<std::string>{"create_area Cellar " + atlas.to_string() + " false",
                                                "create_area Plain none false", "create_area Session none true",
                                                "create_area Loose none false"}));
}

TEST_F(CreationsTest, ARecordForAnAreaNotLoadedIsStoredButNotShown) {
  backend->put_area(area_doc(2));
  const AtlasPtr before = mapper->get_current_atlas();
  auto label = run(mapper->create_label(area_id(2), map::LabelArgs{}));
  ASSERT_TRUE(label);
  EXPECT_EQ(mapper->get_current_atlas(), before);
  EXPECT_EQ(backend->stored(area_id(2))->labels.front().id, *label);
}

TEST_F(CreationsTest, ALabelAndAShapeGoToTheEndAndRaiseTheRevision) {
  const std::int64_t rev = area(id)->rev();
  map::LabelArgs args;
  args.text = "Inn";
  auto label = run(mapper->create_label(id, args));
  auto shape = run(mapper->create_shape(id, map::ShapeArgs{}));
  ASSERT_TRUE(label && shape);
  EXPECT_EQ(area(id)->labels().back().id, *label);
  EXPECT_EQ(area(id)->labels().back().text, "Inn");
  EXPECT_EQ(area(id)->shapes().back().id, *shape);
  EXPECT_EQ(area(id)->rev(), rev + 2);
  EXPECT_EQ(mapper->sync_generation(), 0U);
}

}  // namespace
}  // namespace korvel::mapper
