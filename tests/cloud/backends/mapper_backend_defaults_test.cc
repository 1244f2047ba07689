// What a back-end that keeps only the operations it must gets from the
// interface: the answers of the defaults, and the two defaults that call
// the back-end's own operations.

#include <gtest/gtest.h>

#include "cloud/backends/mapper_backend.h"
#include "cloud/run_awaitable.h"

namespace korvel::backends {
namespace {

using test::run_awaitable;

// Answers every operation it must keep with an error, and remembers the
// area updates it was given.
class BareBackend : public MapperBackend {
 public:
  // Kept in call order, so a test can match an entry to the call that produced it.
  std::vector<std::pair<AreaId, AreaUpdates>> updates;

  // The refusal is a CloudError that converts into the operation's own result type, so one helper
  // serves results that carry an area, a room or nothing. A default that leaned on one of these
  // operations would surface "not kept here" instead of its own text.
  Pending<map::Area> create_area(CreateAreaRequest) override { co_return refused(); }
  Pending<std::vector<map::Area>> list_areas() override { co_return refused(); }
  Pending<map::AreaWithDetails> get_area(AreaId) override { co_return refused(); }
  // The one operation here that succeeds. It has to, because a move between atlases is expected to
  // end in it, and the moving test asserts that the move succeeded. Both arguments are taken by
  // value, so the coroutine owns them for as long as it runs.
  Pending<void> update_area(AreaId id, AreaUpdates u) override {
    updates.emplace_back(id, std::move(u));
    co_return CloudStatus{};
  }
  Pending<void> delete_area(AreaId) override { co_return refused(); }
  Pending<void> set_area_property(AreaId, std::string, std::string) override { co_return refused(); }
  Pending<void> delete_area_property(AreaId, std::string) override { co_return refused(); }
  Pending<map::Room> update_room(RoomKey, map::RoomUpdates) override { co_return refused(); }
  Pending<void> delete_room(RoomKey) override { co_return refused(); }
  Pending<void> set_room_property(RoomKey, std::string, std::string) override { co_return refused(); }
  Pending<void> delete_room_property(RoomKey, std::string) override { co_return refused(); }
  Pending<void> add_room_tag(RoomKey, std::string) override { co_return refused(); }
  Pending<void> remove_room_tag(RoomKey, std::string) override { co_return refused(); }
  Pending<map::Exit> create_room_exit(RoomKey, map::ExitArgs) override { co_return refused(); }
  Pending<void> update_exit(AreaId, boost::uuids::uuid, map::ExitUpdates) override { co_return refused(); }
  Pending<void> delete_exit(AreaId, boost::uuids::uuid) override { co_return refused(); }
  Pending<map::Label> create_label(AreaId, map::LabelArgs) override { co_return refused(); }
  Pending<void> update_label(AreaId, boost::uuids::uuid, map::LabelUpdates) override { co_return refused(); }
  Pending<void> delete_label(AreaId, boost::uuids::uuid) override { co_return refused(); }
  Pending<map::Shape> create_shape(AreaId, map::ShapeArgs) override { co_return refused(); }
  Pending<void> update_shape(AreaId, boost::uuids::uuid, map::ShapeUpdates) override { co_return refused(); }
  Pending<void> delete_shape(AreaId, boost::uuids::uuid) override { co_return refused(); }

 private:
  // The text differs from the refusals the tests expect of the defaults, so a match there cannot
  // come from this class.
  static CloudError refused() { return CloudError::Database{"not kept here"}; }
};

TEST(MapperBackendDefaultsTest, AtlasOperationsAreRefusedAndTheListIsEmpty) {
  BareBackend b;
  auto list = run_awaitable(b.list_atlases());
  // Asserted, not just expected, because the next line dereferences the result.
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // Compared as a whole, so the "Invalid input: " prefix pins the kind of error along with its
  // wording.
  const std::string refusal = "Invalid input: this backend does not support atlases";
  EXPECT_EQ(run_awaitable(b.create_atlas("Atlas")).error().display(), refusal);
  // Both values of the flag must be refused alike; a default that accepted one of them would show
  // here.
  EXPECT_EQ(run_awaitable(b.create_atlas_in("Atlas", true)).error().display(), refusal);
  EXPECT_EQ(run_awaitable(b.create_atlas_in("Atlas", false)).error().display(), refusal);
  EXPECT_EQ(run_awaitable(b.rename_atlas(AtlasId{}, "New")).error().display(), refusal);
  EXPECT_EQ(run_awaitable(b.delete_atlas(AtlasId{})).error().display(), refusal);
  EXPECT_EQ(run_awaitable(b.import_local_area({})).error().display(),
            "Internal error: this backend does not support local area import");
}

// Moving out of every atlas must reach the store as "no atlas", not as
// "keep the atlas".
TEST(MapperBackendDefaultsTest, MovingAnAreaBecomesAnAreaUpdateWithTheAtlasPresent) {
  BareBackend b;
  AreaId area;
  // First bytes of 1 here and 2 for the atlas keep the two ids apart, whatever their other bytes
  // hold.
  area.value.data[0] = 1;
  AtlasId atlas;
  atlas.value.data[0] = 2;
  ASSERT_TRUE(run_awaitable(b.move_area_to_atlas(area, std::nullopt)));
  ASSERT_TRUE(run_awaitable(b.move_area_to_atlas(area, atlas)));
  // Stops the test unless each move became exactly one update, since the lines below index both
  // entries.
  ASSERT_EQ(b.updates.size(), 2U);
  EXPECT_EQ(b.updates[0].first, area);
  EXPECT_FALSE(b.updates[0].second.name);
  // The outer optional says whether the atlas changes at all, the inner one which atlas it
  // becomes. Moving out is therefore an outer value that is set around an inner one that is empty.
  ASSERT_TRUE(b.updates[0].second.atlas_id.has_value());
  EXPECT_FALSE(b.updates[0].second.atlas_id->has_value());
  // Comparing with the fully wrapped value checks both layers at once: the outer is present and
  // the inner equals the atlas.
  EXPECT_EQ(b.updates[1].second.atlas_id, std::optional<std::optional<AtlasId>>(atlas));
}

TEST(MapperBackendDefaultsTest, NoListingDiffersFromAnEmptyOneAndTheRestAnswersAtOnce) {
  BareBackend b;
  // Two things could be missing: the result, which would be an error, or the rows inside it. The
  // default succeeds and holds no rows at all, which a caller can tell from a listing with zero
  // rows.
  auto rows = run_awaitable(b.sync_state());
  ASSERT_TRUE(rows);
  EXPECT_FALSE(rows->has_value());
  auto viewer = run_awaitable(b.viewer_identity());
  ASSERT_TRUE(viewer);
  EXPECT_FALSE(viewer->has_value());
  EXPECT_EQ(b.last_area_source(AreaId{}), AreaSource::NotTracked);
  // Pins the number itself, so reordering the enumerators or adding one ahead of this one fails
  // here.
  EXPECT_EQ(static_cast<int>(AreaSource::NotTracked), 2);
  EXPECT_EQ(b.auth_generation(), 0U);
  EXPECT_TRUE(b.has_credential());
  EXPECT_FALSE(b.supports_sync());
  // Neither result is looked at. What counts is that both calls finish and, as the last check
  // shows, leave no area update behind.
  run_awaitable(b.purge_area(AreaId{}));
  run_awaitable(b.note_sync_rows({map::SyncRow{}}));
  EXPECT_TRUE(b.local_atlas_ids().empty());
  EXPECT_TRUE(b.local_area_ids().empty());
  EXPECT_TRUE(b.ephemeral_area_ids().empty());
  EXPECT_TRUE(b.updates.empty());
}

}  // namespace
}  // namespace korvel::backends
