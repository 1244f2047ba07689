// Session-only maps: the records they start with, how every edit moves
// `rev`, and the answers for what is missing.

#include <gtest/gtest.h>

#include "cloud/backends/ephemeral_backend.h"
#include "cloud/run_awaitable.h"

namespace korvel::backends {
namespace {

using test::run_awaitable;

// Lets calls that answer a record sit in the same table as calls that answer nothing: the value is
// dropped and the error is passed on unchanged. The parameter is taken by value so that the
// pending call lives in this coroutine's frame; a reference to the caller's temporary would dangle
// once the coroutine suspended.
template <class T>
Pending<void> status(Pending<T> call) {
  CloudResult<T> done = co_await std::move(call);
  if (!done) co_return done.error();
  co_return CloudStatus{};
}

class EphemeralBackendTest : public ::testing::Test {
 protected:
  AreaId made(const std::string& name = "Scratch") {
    auto area = run_awaitable(store.create_area(CreateAreaRequest{name, std::nullopt, true}));
    EXPECT_TRUE(area);
    return area->id;
  }
  // Reads through get_area, which does not itself move rev, so it can be called on both sides of
  // an edit. The id must exist, since the result is dereferenced unchecked.
  std::int64_t rev(const AreaId& id) { return run_awaitable(store.get_area(id))->area.rev; }

  // GoogleTest builds a new fixture for each test, so every test starts with an empty store.
  EphemeralBackend store;
};

TEST_F(EphemeralBackendTest, ANewAreaIsEmptyOwnedAndInNoAtlas) {
  EXPECT_TRUE(run_awaitable(store.list_areas())->empty());
  auto area = run_awaitable(store.create_area(CreateAreaRequest{"Scratch", AtlasId{{{7}}}, false}));
  ASSERT_TRUE(area);
  EXPECT_EQ(area->rev, 1);
  EXPECT_EQ(area->name, "Scratch");
  EXPECT_FALSE(area->atlas_id) << "the request's atlas is not looked at";
  EXPECT_EQ(area->access, (map::AreaAccess{true, true, true, true, true, true}));
  auto listed = run_awaitable(store.list_areas());
  // Fatal on a mismatch, because front() on an empty list is undefined.
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front(), *area);
  auto doc = run_awaitable(store.get_area(area->id));
  EXPECT_TRUE(doc->rooms.empty() && doc->properties.empty() && doc->labels.empty() && doc->shapes.empty());
}

// One step of rev for every edit that succeeds, even one that found nothing
// to change; none for one that failed.
TEST_F(EphemeralBackendTest, EverySuccessfulEditRaisesRevByOne) {
  const AreaId id = made();
  // Not there yet: made() gives an area without rooms, and the first step below creates room 1.
  const RoomKey room{id, 1};
  const RoomKey nowhere{id, 99};
  const boost::uuids::uuid absent{{9}};
  struct Step {
    const char* name;
    // A function rather than a started call, so that building the table edits nothing and each
    // edit begins after its rev has been read.
    std::function<Pending<void>()> call;
    bool succeeds;
  };
  // The order matters: the tag steps need the room that the first step creates.
  const std::vector<Step> steps = {
      {"update_room creates the room", [&] { return status(store.update_room(room, {})); }, true},
      {"adding a tag", [&] { return store.add_room_tag(room, " inn "); }, true},
      {"adding it again", [&] { return store.add_room_tag(room, "INN"); }, true},
      {"removing a tag the room lacks", [&] { return store.remove_room_tag(room, "forge"); }, true},
      {"deleting an absent exit", [&] { return store.delete_exit(id, absent); }, true},
      {"deleting an absent label", [&] { return store.delete_label(id, absent); }, true},
      {"deleting an absent shape", [&] { return store.delete_shape(id, absent); }, true},
      {"deleting an absent property", [&] { return store.delete_area_property(id, "none"); }, true},
      {"deleting an absent room", [&] { return store.delete_room(nowhere); }, true},
      {"out of an atlas", [&] { return store.move_area_to_atlas(id, std::nullopt); }, true},
      {"a tag on a missing room", [&] { return store.add_room_tag(nowhere, "x"); }, false},
      {"an absent exit's update", [&] { return store.update_exit(id, absent, {}); }, false},
      {"an absent label's update", [&] { return store.update_label(id, absent, {}); }, false},
      {"into an atlas", [&] { return store.move_area_to_atlas(id, AtlasId{{{1}}}); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Read afresh for each step, so one wrong count does not fail the steps after it.
    const std::int64_t before = rev(id);
    const CloudStatus done = run_awaitable(step.call());
    EXPECT_EQ(done.has_value(), step.succeeds);
    EXPECT_EQ(rev(id), before + (step.succeeds ? 1 : 0));
  }
  // Both spellings end as one tag: " inn " is trimmed and upper-cased to "INN", and the second add
  // finds it already there yet still counts as an edit. Ten of the fourteen steps succeed, so rev
  // has risen by 10 by now.
  EXPECT_EQ(run_awaitable(store.get_area(id))->rooms.at(0).tags, map::TagSet{"INN"});
}

TEST_F(EphemeralBackendTest, MissingRecordsAnswerAsTheInterfaceSays) {
  const AreaId id = made();
  const AreaId unknown{{{42}}};
  EXPECT_EQ(run_awaitable(store.get_area(unknown)).error().display(), "Not found or no access");
  EXPECT_EQ(run_awaitable(store.set_area_property(unknown, "a", "b")).error().display(), "Not found or no access");
  // Deleting what is not there succeeds, while reading or editing the same id is an error.
  EXPECT_TRUE(run_awaitable(store.delete_area(unknown)));
  // The area exists and only the room is missing, so the message names the room. Unlike
  // update_room, setting a property does not create it.
  EXPECT_EQ(run_awaitable(store.set_room_property(RoomKey{id, 3}, "a", "b")).error().display(),
            "Room 3 not found in area " + id.to_string());
  AreaUpdates into;
  into.name = "Kept?";
  // An optional inside an optional: emplacing an id asks for that atlas, while emplacing
  // std::nullopt asks to leave one.
  into.atlas_id.emplace(AtlasId{{{1}}});
  EXPECT_EQ(run_awaitable(store.update_area(id, into)).error().display(),
            "Invalid input: session maps can't be filed into folders");
  EXPECT_EQ(run_awaitable(store.create_atlas("A")).error().display(),
            "Invalid input: this backend does not support atlases");
  EXPECT_EQ(run_awaitable(store.import_local_area({})).error().display(),
            "Internal error: this backend does not support local area import");
}

TEST_F(EphemeralBackendTest, TwoStoresShareNothing) {
  const AreaId id = made();
  // Alive together with the fixture's store, so areas kept in static or global state would show up
  // here.
  EphemeralBackend other;
  EXPECT_TRUE(run_awaitable(other.list_areas())->empty());
  EXPECT_FALSE(run_awaitable(other.get_area(id)));
}

}  // namespace
}  // namespace korvel::backends
