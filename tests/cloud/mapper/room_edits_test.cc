// Room edits as the snapshot shows them at once and as they are queued.

#include <future>

#include <boost/asio/post.hpp>

#include "cloud/mapper/mapper_harness.h"

namespace korvel::mapper {
namespace {

// Checks that room edits made through the mapper show in the current snapshot at once, and that
// the same edits reach the backend in the order they were made. Each test starts with one loaded
// area of three rooms, edits it and reads it back; where the stored calls matter, it first waits
// for the queue with drained(). The area's revision serves as a count of rebuilds, which tells a
// batch applied in one go from separate edits. One test blocks the map's thread, so that the reads
// themselves have to bring in the waiting upserts.
class RoomEditsTest : public MapperHarness {
 protected:
  void SetUp() override {
    map::RoomWithDetails r3 = room(3);
    r3.properties.push_back(map::Property{"code", "1234", true});
    // The area must be in the backend before load() runs, since the load takes it from there.
    backend->put_area(area_doc(1, {room(1), room(2), r3}));
    start();
    load();
  }
  // Lists the rooms of the recorded update_room calls in call order. The room number is the last
  // word of a call, so the text after the last space is kept.
  std::vector<std::string> upserts() {
    std::vector<std::string> out;
    for (const auto& c : backend->calls()) {
      if (c.starts_with("update_room")) out.push_back(c.substr(c.rfind(' ') + 1));
    }
    return out;
  }
  const AreaId id = area_id(1);
};

TEST_F(RoomEditsTest, ABatchAppliesRepeatsInOrderRebuildsOnceAndQueuesEachEntry) {
  const std::int64_t rev = area(id)->rev();
  map::RoomUpdates first = titled("First");
  first.description = "kept";
  std::vector<std::pair<RoomNumber, map::RoomUpdates>> batch;
  batch.emplace_back(7, first);
  batch.emplace_back(8, titled("Eight"));
  // Room 7 comes up a second time with a new title but no description, so the one from the first
  // patch has to survive.
  batch.emplace_back(7, titled("Second"));
  mapper->upsert_rooms(id, batch);
  const AreaPtr a = area(id);
  // Three entries raise the revision by one only, as the whole batch goes in as a single rebuild.
  EXPECT_EQ(a->rev(), rev + 1);
  EXPECT_EQ(a->get_room(7)->title, "Second");
  EXPECT_EQ(a->get_room(7)->description, "kept") << "the second patch applies on top of the first";
  EXPECT_EQ(a->max_room_number(), 8);
  ASSERT_TRUE(drained());
  // The queue does not merge as the snapshot does: both patches for room 7 are stored, one on each
  // side of room 8.
  EXPECT_EQ(upserts(), (std::vector<std::string>{"7", "8", "7"}));
}

TEST_F(RoomEditsTest, AnUpsertCreatesAMissingRoomAtTheEndOfTheList) {
  map::RoomUpdates u = titled("New");
  u.x = 4.0F;
  mapper->upsert_room(RoomKey{id, 40}, u);
  const AreaPtr a = area(id);
  ASSERT_TRUE(a->get_room(40));
  EXPECT_EQ(a->room_list().back()->room_number, 40);
  EXPECT_EQ(a->get_room(40)->x, 4.0F);
  // A field that the patch leaves out is empty in a room that the upsert creates.
  EXPECT_EQ(a->get_room(40)->description, "");
  // Room numbers may have gaps: the highest goes from 3 straight to 40.
  EXPECT_EQ(a->max_room_number(), 40);
}

// Upserts wait in the snapshot's cell for the map's thread. With that thread
// held, every read and every other edit must still find them in, in order.
TEST_F(RoomEditsTest, WaitingUpsertsAreInBeforeAnyReadOrEditAfterThem) {
  backend->put_area(area_doc(2, {room(1)}));
  load();
  const AreaId other = area_id(2);
  std::promise<void> release;
  std::promise<void> holding;
  // Blocks the map's thread until release is set. The wait on holding below makes sure that the
  // block is in place before the first edit; otherwise an upsert could be applied early and the
  // test would prove nothing.
  boost::asio::post(io->executor(), [&] {
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();

  const std::int64_t rev = area(id)->rev();
  map::RoomUpdates first = titled("First");
  first.description = "kept";
  mapper->upsert_room(RoomKey{id, 9}, first);
  // An edit of another area sits between the two for room 9, so each area has to pick out its own
  // entries and still keep their order.
  mapper->upsert_room(RoomKey{other, 1}, titled("Other"));
  mapper->upsert_room(RoomKey{id, 9}, titled("Second"));
  AreaPtr a = area(id);
  ASSERT_TRUE(a->get_room(9)) << "a read sees the upserts made before it";
  EXPECT_EQ(a->get_room(9)->title, "Second");
  EXPECT_EQ(a->get_room(9)->description, "kept") << "repeats apply on top of each other, in order";
  EXPECT_EQ(a->max_room_number(), 9);
  EXPECT_EQ(a->rev(), rev + 1) << "the waiting upserts of an area go in as one patch";
  EXPECT_EQ(area(other)->get_room(1)->title, "Other");

  // An edit after an upsert applies on top of it; an upsert after a
  // deletion makes the room again.
  mapper->upsert_room(RoomKey{id, 10}, titled("Ten"));
  // Room 10 exists only as a waiting upsert at this point, so the tag finds a room only if that
  // upsert goes in first.
  mapper->add_room_tag(RoomKey{id, 10}, "shop");
  mapper->upsert_room(RoomKey{id, 11}, titled("Eleven"));
  mapper->delete_room(RoomKey{id, 11});
  // Room 12 is made, deleted and made again, while room 11 ends deleted. Applied in any other
  // order, one of them would come out wrong.
  mapper->upsert_room(RoomKey{id, 12}, titled("Twelve"));
  mapper->delete_room(RoomKey{id, 12});
  mapper->upsert_room(RoomKey{id, 12}, titled("Again"));
  a = area(id);
  ASSERT_TRUE(a->get_room(10));
  EXPECT_EQ(a->get_room(10)->title, "Ten");
  EXPECT_EQ(a->get_room(10)->tags.size(), 1U);
  EXPECT_FALSE(a->get_room(11));
  ASSERT_TRUE(a->get_room(12));
  EXPECT_EQ(a->get_room(12)->title, "Again");
  EXPECT_EQ(a->max_room_number(), 12);

  release.set_value();
  ASSERT_TRUE(drained());
  // All seven upserts are stored in the order they were made, including those for rooms deleted
  // afterwards. The 1 is the room of the other area.
  EXPECT_EQ(upserts(), (std::vector<std::string>{"9", "1", "9", "10", "11", "12", "12"}));
}

TEST_F(RoomEditsTest, DeletingARoomLowersTheHighestAndCutsExitsIntoItEverywhere) {
  map::RoomWithDetails from = room(1);
  map::Exit e;
  e.id = uuid_of(5);
  e.to_area_id = id;
  e.to_room_number = 3;
  e.to_direction = map::ExitDirection::South;
  e.to_area_token = "token";
  from.exits.push_back(e);
  backend->put_area(area_doc(2, {from}));
  load();
  const std::int64_t other_rev = area(area_id(2))->rev();
  const std::int64_t rev = area(id)->rev();

  mapper->delete_room(RoomKey{id, 3});
  EXPECT_FALSE(area(id)->get_room(3));
  EXPECT_EQ(area(id)->max_room_number(), 2);
  EXPECT_EQ(area(id)->rev(), rev + 1);
  // The exit itself stays in the other area. Its destination fields are cleared while the token is
  // kept, and the change raises that area's revision too.
  const ExitCache& cut = area(area_id(2))->get_room(1)->exits.front();
  EXPECT_FALSE(cut.to_area_id);
  EXPECT_FALSE(cut.to_room_number);
  EXPECT_FALSE(cut.to_direction);
  EXPECT_EQ(cut.to_area_token, "token");
  EXPECT_EQ(area(area_id(2))->rev(), other_rev + 1);

  mapper->delete_room(RoomKey{id, 99});
  EXPECT_EQ(area(id)->rev(), rev + 2) << "a room the area lacks still rebuilds it";
  EXPECT_EQ(area(id)->max_room_number(), 2);
  mapper->delete_room(RoomKey{id, 1});
  mapper->delete_room(RoomKey{id, 2});
  // The highest number is taken from the rooms that remain: deleting 1 leaves it at 2, and
  // deleting 2 leaves no room and so 0.
  EXPECT_EQ(area(id)->max_room_number(), 0);
  ASSERT_TRUE(drained());
  // The calls are for rooms 3, 99, 1 and 2, so deleting a room that the area lacks is sent to the
  // backend as well.
  EXPECT_EQ(backend->count("delete_room"), 4U);
}

TEST_F(RoomEditsTest, TagsAreNormalisedAndAnEmptyTagDoesNothing) {
  const std::int64_t rev = area(id)->rev();
  mapper->add_room_tag(RoomKey{id, 1}, "  forest ");
  // Spaces around a tag are cut off and its letters raised, so the later calls with other
  // spellings mean this same tag.
  EXPECT_EQ(area(id)->get_room(1)->tags, (map::TagSet{"FOREST"}));
  mapper->add_room_tag(RoomKey{id, 1}, "forest");
  EXPECT_EQ(area(id)->rev(), rev + 2) << "a tag the room has still republishes";
  const AtlasPtr before = mapper->get_current_atlas();
  mapper->add_room_tag(RoomKey{id, 1}, "   ");
  mapper->remove_room_tag(RoomKey{id, 1}, "\t");
  // The same pointer means that no new snapshot was published, not even one with equal contents.
  EXPECT_EQ(mapper->get_current_atlas(), before);
  mapper->remove_room_tag(RoomKey{id, 1}, "Forest ");
  EXPECT_TRUE(area(id)->get_room(1)->tags.empty());
  ASSERT_TRUE(drained());
  // Of the five tag edits, the two blank ones never get into the queue.
  EXPECT_EQ(mapper->stats().queued.load(), 3U);
  const auto calls = backend->calls();
  EXPECT_EQ(std::ranges::count(calls, "add_room_tag " + id.to_string() + " 1 FOREST"), 2);
  EXPECT_EQ(std::ranges::count(calls, "remove_room_tag " + id.to_string() + " 1 FOREST"), 1);
}

TEST_F(RoomEditsTest, SettingAPropertyKeepsItsSecretMark) {
  // The call carries no secret mark, so the one on code has to come from the property already
  // there. note is new and starts without one.
  mapper->set_room_property(RoomKey{id, 3}, "code", "9999");
  mapper->set_room_property(RoomKey{id, 3}, "note", "open");
  const RoomPtr r = area(id)->get_room(3);
  EXPECT_EQ(r->properties.at("code").value, "9999");
  EXPECT_TRUE(r->properties.at("code").is_secret);
  EXPECT_FALSE(r->properties.at("note").is_secret);
}

}  // namespace
}  // namespace korvel::mapper
