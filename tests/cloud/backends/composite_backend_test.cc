// The routing back-end over a real session-only tier and recording local
// and cloud tiers (a real local store where atlases matter): where calls
// go, how the id sets learn, and the merged listings and sync rows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/run_awaitable.h"
#include "recording_cloud.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvel::backends {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::run_awaitable;

AreaId area_id(std::uint8_t n) {
  AreaId id;
  id.value.data[0] = n;
  return id;
}

// The revision equals the number, so rows and areas of different documents can be told apart.
// Without access the sync row carries "legacy" in place of a fingerprint.
map::AreaWithDetails doc(std::uint8_t n, bool with_access = false) {
  map::AreaWithDetails d;
  d.area.id = area_id(n);
  d.area.name = "Area " + std::to_string(n);
  d.area.rev = n;
  if (with_access) d.area.access = map::AreaAccess{true, true, false, false, true, false};
  map::RoomWithDetails room;
  room.room_number = 1;
  d.rooms.push_back(room);
  return d;
}

// Order and repeats are kept, because the listing tests check exactly how the tiers' answers were
// joined.
std::vector<AreaId> ids_of(const std::vector<map::Area>& areas) {
  std::vector<AreaId> out;
  for (const auto& a : areas) out.push_back(a.id);
  return out;
}

std::vector<AreaId> ids_of(const SyncRows& rows) {
  std::vector<AreaId> out;
  for (const auto& r : rows) out.push_back(r.area_id);
  return out;
}

class CompositeBackendTest : public ::testing::Test {
 protected:
  // The session tier is the real one and records no calls, so tests see its part through its areas
  // and their revisions, or through the other two tiers not being called.
  std::shared_ptr<EphemeralBackend> ephemeral = std::make_shared<EphemeralBackend>();
  std::shared_ptr<test::RecordingMapBackend> local = std::make_shared<test::RecordingMapBackend>();
  std::shared_ptr<RecordingCloud> cloud = std::make_shared<RecordingCloud>();
  CompositeBackend composite{ephemeral, local, cloud};

  AreaId session_area() {
    // The third field asks for a session-only area. Its id is chosen when it is made, so tests
    // have to keep the one returned here.
    auto made = run_awaitable(composite.create_area(CreateAreaRequest{"Scratch", std::nullopt, true}));
    EXPECT_TRUE(made);
    return made->id;
  }
};

TEST_F(CompositeBackendTest, EachAreaGoesToTheTierItLivesIn) {
  local->put_area(doc(1));
  cloud->put_area(doc(2));
  EXPECT_EQ(composite.last_area_source(area_id(1)), AreaSource::Remote) << "before seeding: the cloud's answer";
  const AreaId scratch = session_area();
  // The first call that needs routing lists the local tier before it is sent on. That is how area
  // 1 becomes known as local here; without it the edit would go to the cloud.
  ASSERT_TRUE(run_awaitable(composite.set_area_property(area_id(1), "a", "b")));
  ASSERT_TRUE(run_awaitable(composite.set_area_property(area_id(2), "a", "b")));
  ASSERT_TRUE(run_awaitable(composite.set_area_property(scratch, "a", "b")));
  // An id no tier was seen to hold is the cloud's.
  EXPECT_FALSE(run_awaitable(composite.get_area(area_id(9))));
  EXPECT_EQ(local->count("set_area_property"), 1U);
  EXPECT_EQ(cloud->count("set_area_property"), 1U);
  EXPECT_EQ(cloud->count("get_area"), 1U);
  // The session tier has no call counts, so the edit shows in the revision, which has moved to 2.
  EXPECT_EQ(run_awaitable(ephemeral->get_area(scratch))->area.rev, 2);
  EXPECT_EQ(composite.ephemeral_area_ids(), AreaIdSet{scratch});
  EXPECT_EQ(composite.local_area_ids(), AreaIdSet{area_id(1)});

  // Known to both area sets, an area is the session's.
  local->put_area(*run_awaitable(ephemeral->get_area(scratch)));
  // The local tier now holds a copy of the session's area, and this listing adds its id to the
  // local set as well. The deletion below must still leave the local copy alone.
  ASSERT_TRUE(run_awaitable(composite.list_areas()));
  EXPECT_TRUE(composite.local_area_ids().contains(scratch));
  ASSERT_TRUE(run_awaitable(composite.delete_room(RoomKey{scratch, 1})));
  EXPECT_EQ(local->count("delete_room"), 0U);
  EXPECT_EQ(local->count("list_areas"), 2U) << "seeded once, listed once";
}

TEST_F(CompositeBackendTest, NewAreasGoToTheCloudWithACredentialAndToLocalFilesWithout) {
  // No atlas and no session flag, so the credential alone decides where the area is made.
  auto to_cloud = run_awaitable(composite.create_area(CreateAreaRequest{"A", std::nullopt, false}));
  ASSERT_TRUE(to_cloud);
  EXPECT_EQ(cloud->count("create_area"), 1U);
  EXPECT_FALSE(composite.local_area_ids().contains(to_cloud->id));

  // The flag is read when a call is made, so the same composite changes its choice from here on.
  cloud->credential = false;
  auto to_local = run_awaitable(composite.create_area(CreateAreaRequest{"B", std::nullopt, false}));
  ASSERT_TRUE(to_local);
  EXPECT_EQ(local->count("create_area"), 1U);
  EXPECT_TRUE(composite.local_area_ids().contains(to_local->id));

  // An atlas the local store was not seen to hold is the cloud's, credential
  // or not.
  ASSERT_TRUE(run_awaitable(composite.create_area(CreateAreaRequest{"C", AtlasId{{{5}}}, false})));
  EXPECT_EQ(cloud->count("create_area"), 2U);

  local->fail("create_area", CloudError::Internal{"disk full"});
  // The size is taken first because a failed creation returns no id to look for; an unchanged
  // count shows that nothing was added.
  const std::size_t known = composite.local_area_ids().size();
  EXPECT_FALSE(run_awaitable(composite.create_area(CreateAreaRequest{"D", std::nullopt, false})));
  EXPECT_EQ(composite.local_area_ids().size(), known);
}

// A session-only area is made at once, without the local listing, even
// while the local store cannot be read.
TEST_F(CompositeBackendTest, ASessionOnlyAreaNeedsNoSeeding) {
  local->fail("list_areas", CloudError::Internal{"unreadable"});
  const AreaId scratch = session_area();
  EXPECT_EQ(local->count("list_areas"), 0U);
  // The id is in the session's set, so the edit does not fall through to the cloud, where an id no
  // tier is known to hold would go.
  ASSERT_TRUE(run_awaitable(composite.update_room(RoomKey{scratch, 2}, {})));
  EXPECT_EQ(cloud->count("update_room"), 0U);
}

// A failed seeding is tried again by the next call that needs routing, so a
// local area is not taken for a cloud one for the rest of the session.
TEST_F(CompositeBackendTest, AFailedSeedingIsLoggedAndTriedAgain) {
  local->put_area(doc(1));
  // The area exists locally, but the failed listing hides it, so the edit that follows is sent to
  // the cloud as one for an unknown id.
  local->fail("list_areas", CloudError::Internal{"busy"});
  test::LogCapture log;
  (void)run_awaitable(composite.set_area_property(area_id(1), "a", "b"));
  EXPECT_THAT(log.text(), HasSubstr("composite: seeding local list_areas failed: Internal error: busy"));
  EXPECT_EQ(cloud->count("set_area_property"), 1U) << "unknown until listed";

  local->stop_failing("list_areas");
  ASSERT_TRUE(run_awaitable(composite.set_area_property(area_id(1), "a", "c")));
  EXPECT_EQ(local->count("set_area_property"), 1U);
  ASSERT_TRUE(run_awaitable(composite.set_area_property(area_id(1), "a", "d")));
  // One listing failed and one succeeded. The third edit finds the sets already seeded and adds
  // none.
  EXPECT_EQ(local->count("list_areas"), 2U) << "once it succeeded, no more seeding";
}

// Only a deletion that happened forgets the area: edits after a failed one
// still reach its tier.
TEST_F(CompositeBackendTest, AFailedDeletionKeepsTheAreaRouted) {
  local->put_area(doc(1));
  local->fail("delete_area", CloudError::Internal{"locked"});
  // Routing this call seeds the local set, so area 1 is known as local by the time its tier
  // refuses the deletion.
  EXPECT_FALSE(run_awaitable(composite.delete_area(area_id(1))));
  EXPECT_TRUE(composite.local_area_ids().contains(area_id(1)));
  // Had the id been dropped with the failed deletion, this edit would be taken for one on an
  // unknown area and go to the cloud.
  ASSERT_TRUE(run_awaitable(composite.update_room(RoomKey{area_id(1), 1}, {})));
  EXPECT_EQ(local->count("update_room"), 1U);
  EXPECT_EQ(cloud->count("update_room"), 0U);

  local->stop_failing("delete_area");
  ASSERT_TRUE(run_awaitable(composite.delete_area(area_id(1))));
  EXPECT_FALSE(composite.local_area_ids().contains(area_id(1)));
}

TEST_F(CompositeBackendTest, ListingsRunSessionThenLocalThenCloudAndKeepDuplicates) {
  local->put_area(doc(1));
  cloud->put_area(doc(1));
  cloud->put_area(doc(2));
  const AreaId scratch = session_area();
  auto listed = run_awaitable(composite.list_areas());
  ASSERT_TRUE(listed);
  // Area 1 is held by both the local and the cloud tier and appears twice: the lists are joined
  // end to end, not merged by id.
  EXPECT_THAT(ids_of(*listed), ElementsAre(scratch, area_id(1), area_id(1), area_id(2)));

  cloud->fail("list_areas", CloudError::Network{"offline"});
  test::LogCapture log;
  listed = run_awaitable(composite.list_areas());
  ASSERT_TRUE(listed);
  // A cloud failure costs the listing just the cloud's part. The call still succeeds, and the
  // error is found in the log alone.
  EXPECT_THAT(ids_of(*listed), ElementsAre(scratch, area_id(1)));
  EXPECT_THAT(log.text(), HasSubstr("composite: cloud list_areas failed: Network error: offline"));

  cloud->credential = false;
  // Counted here because the two listings above already asked the cloud; without a credential the
  // number must stay as it is.
  const std::size_t asked = cloud->count("list_areas");
  ASSERT_TRUE(run_awaitable(composite.list_areas()));
  EXPECT_EQ(cloud->count("list_areas"), asked) << "no credential, no cloud listing";
}

TEST_F(CompositeBackendTest, SyncRowsAreCloudThenLocalThenSessionOnly) {
  local->put_area(doc(1, true));
  cloud->put_area(doc(2));
  const AreaId scratch = session_area();
  auto rows = run_awaitable(composite.sync_state());
  // Two things are checked: the call succeeded, and its optional holds rows, so the tiers did give
  // a listing.
  ASSERT_TRUE(rows && *rows);
  EXPECT_THAT(ids_of(**rows), ElementsAre(area_id(2), area_id(1), scratch));
  // The cloud's row comes first, so index 1 is the local area. It has access flags and carries
  // their fingerprint, while the cloud's area has none and reads "legacy".
  EXPECT_EQ((**rows)[1].access_fingerprint, doc(1, true).area.access->fingerprint());
  EXPECT_EQ((**rows)[1].access_fingerprint.size(), 16U);
  EXPECT_EQ((**rows)[0].access_fingerprint, "legacy");

  // A tier without a listing has its rows made from its areas.
  cloud->set_listing(false);
  rows = run_awaitable(composite.sync_state());
  EXPECT_THAT(ids_of(**rows), ElementsAre(area_id(2), area_id(1), scratch));
  cloud->set_listing(true);
  // This error is treated like a tier that has no sync listing, and the rows are made from the
  // areas again. The errors in the next test are passed on instead.
  cloud->fail("sync_state", CloudError::NotFoundOrNoAccess{});
  rows = run_awaitable(composite.sync_state());
  EXPECT_THAT(ids_of(**rows), ElementsAre(area_id(2), area_id(1), scratch));

  // Signed out after the cloud listed its areas, the listing fails unasked:
  // without the cloud's rows its areas would read as deleted.
  cloud->credential = false;
  const std::size_t asked = cloud->count("sync_state");
  rows = run_awaitable(composite.sync_state());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().display(), "Not signed in: Sign in again to sync");
  EXPECT_EQ(cloud->count("sync_state"), asked);

  // A cloud tier never signed in holds nothing: the other tiers' rows.
  CompositeBackend fresh{ephemeral, local, cloud};
  rows = run_awaitable(fresh.sync_state());
  ASSERT_TRUE(rows && *rows);
  EXPECT_THAT(ids_of(**rows), ElementsAre(area_id(1), scratch));
}

// Were a signed-out cloud's rows left out, the sync engine would take every
// cloud area for gone and drop it.
TEST_F(CompositeBackendTest, ACloudThatSaysSignedOutFailsTheSyncListing) {
  local->put_area(doc(1));
  struct Case {
    const char* name;
    CloudError error;
    std::string display;
  };
  // The expected texts are the errors' own, so the composite hands them on without adding to them
  // or changing their kind.
  const std::vector<Case> cases = {
      {"signed out", CloudError::NotSignedIn{"session expired"}, "Not signed in: session expired"},
      {"email not verified", CloudError::EmailNotVerified{}, "Verify your email to use cloud features"},
      {"offline", CloudError::Network{"down"}, "Network error: down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike list_areas, where an offline cloud is logged and left out, the sync listing fails as
    // a whole.
    cloud->fail("sync_state", c.error);
    auto rows = run_awaitable(composite.sync_state());
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().display(), c.display);
  }
}

TEST_F(CompositeBackendTest, OnlyCloudRowsReachTheCloudTier) {
  local->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(composite.list_areas()));
  const AreaId scratch = session_area();
  // Of the three rows, area 1 is known as local and the scratch area as the session's, so one row
  // is left for the cloud.
  run_awaitable(composite.note_sync_rows({map::SyncRow{area_id(1), 1, "legacy"}, map::SyncRow{scratch, 1, "legacy"},
                                          map::SyncRow{area_id(2), 2, "legacy"}}));
  run_awaitable(composite.note_sync_rows({map::SyncRow{area_id(1), 1, "legacy"}}));
  // This is the cloud's complete call log, so it also shows that making the session area did not
  // touch the cloud.
  EXPECT_THAT(cloud->calls(), ElementsAre("list_areas", "note_sync_rows 1", "note_sync_rows 0"))
      << "the cloud is told even when no row is its own";
}

TEST_F(CompositeBackendTest, TheCompositeNeedsNoCredentialAndAsksNoViewerWithout) {
  cloud->credential = false;
  // True although the cloud has no credential, since the other two tiers work without one.
  EXPECT_TRUE(composite.has_credential());
  auto viewer = run_awaitable(composite.viewer_identity());
  ASSERT_TRUE(viewer);
  // The call succeeds with an empty optional: having no viewer is an answer here, not an error.
  EXPECT_FALSE(*viewer);
  EXPECT_EQ(cloud->viewer_calls.load(), 0);
  cloud->credential = true;
  cloud->set_viewer(boost::uuids::uuid{{7}});
  EXPECT_EQ(*run_awaitable(composite.viewer_identity()), boost::uuids::uuid{{7}});
}

TEST_F(CompositeBackendTest, AreasMoveBetweenAtlasesOnlyWithinTheirTier) {
  local->put_area(doc(1));
  cloud->put_area(doc(2));
  const AreaId scratch = session_area();
  // This teaches the composite that area 1 is local. Area 2 needs no such step, because an id not
  // known elsewhere counts as the cloud's.
  ASSERT_TRUE(run_awaitable(composite.list_areas()));
  // The local tier was not seen to hold this atlas, so it counts as a cloud atlas.
  const AtlasId cloud_atlas{{{0xc1}}};
  EXPECT_EQ(run_awaitable(composite.move_area_to_atlas(scratch, cloud_atlas)).error().display(),
            "Invalid input: session maps can't be filed into folders \u2014 save the map first");
  EXPECT_EQ(run_awaitable(composite.move_area_to_atlas(area_id(1), cloud_atlas)).error().display(),
            "Invalid input: moving a map between the local and cloud tiers isn't supported");
  // Area and atlas are both the cloud's, so the move is allowed, and it arrives there as an
  // ordinary area update.
  ASSERT_TRUE(run_awaitable(composite.move_area_to_atlas(area_id(2), cloud_atlas)));
  EXPECT_EQ(cloud->count("update_area"), 1U);
  // Out of an atlas goes to every tier.
  ASSERT_TRUE(run_awaitable(composite.move_area_to_atlas(scratch, std::nullopt)));
  ASSERT_TRUE(run_awaitable(composite.move_area_to_atlas(area_id(1), std::nullopt)));
  // One update for two moves of area 1: the refused one did not reach the local tier, and the one
  // out of an atlas did.
  EXPECT_EQ(local->count("update_area"), 1U);
}

// Over a real local store.
class CompositeOverFilesTest : public test::TempHome {
 protected:
  std::shared_ptr<RecordingCloud> cloud = std::make_shared<RecordingCloud>();
  std::shared_ptr<LocalBackend> local = std::make_shared<LocalBackend>(home() / "local");
  // The session tier is not kept in a member because these tests do not look into it. The other
  // two are declared first, since the composite is built from them.
  CompositeBackend composite{std::make_shared<EphemeralBackend>(), local, cloud};
};

// Atlases are made locally without a cloud credential or when asked to,
// and routed by where they were made.
TEST_F(CompositeOverFilesTest, AtlasesAreMadeAndRoutedByTier) {
  // The second argument asks for a local atlas although the cloud has a credential; the cloud's
  // count of one after the next atlas confirms it was not called for this one.
  auto made_local = run_awaitable(composite.create_atlas_in("Mine", true));
  ASSERT_TRUE(made_local);
  EXPECT_TRUE(composite.local_atlas_ids().contains(made_local->id));
  auto made_cloud = run_awaitable(composite.create_atlas("Shared"));
  ASSERT_TRUE(made_cloud);
  EXPECT_EQ(cloud->atlas_calls.load(), 1);

  auto listed = run_awaitable(composite.list_atlases());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2U);
  // Local atlases come before the cloud's. The second name is the recording cloud's own and not
  // the "Shared" that was asked for.
  EXPECT_EQ((*listed)[0].name, "Mine");
  EXPECT_EQ((*listed)[1].name, "Cloud atlas");

  ASSERT_TRUE(run_awaitable(composite.rename_atlas(made_local->id, "Renamed")));
  EXPECT_EQ(cloud->atlas_calls.load(), 2) << "the listing asked the cloud; the rename did not";
  // An area made in a local atlas is a local one.
  auto area = run_awaitable(composite.create_area(CreateAreaRequest{"Here", made_local->id, false}));
  ASSERT_TRUE(area);
  EXPECT_TRUE(composite.local_area_ids().contains(area->id));
  ASSERT_TRUE(run_awaitable(composite.delete_atlas(made_local->id)));
  EXPECT_FALSE(composite.local_atlas_ids().contains(made_local->id));
  // Deleting the atlas keeps the areas in it: this one is still readable and just no longer
  // belongs to an atlas.
  EXPECT_FALSE(run_awaitable(local->get_area(area->id))->area.atlas_id);

  cloud->credential = false;
  auto fallback = run_awaitable(composite.create_atlas("Offline"));
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(composite.local_atlas_ids().contains(fallback->id));
}

TEST_F(CompositeOverFilesTest, AnImportGoesToTheLocalTierAndRoutesThereFromThenOn) {
  cloud->put_area(doc(3));
  // Before the import the id is unknown to the other tiers, so this read is answered by the cloud.
  ASSERT_TRUE(run_awaitable(composite.get_area(area_id(3))));
  ASSERT_TRUE(run_awaitable(composite.import_local_area(doc(3))));
  // The import keeps the document's own revision, 3 for doc(3), instead of starting again.
  EXPECT_EQ(run_awaitable(local->get_area(area_id(3)))->area.rev, 3);
  ASSERT_TRUE(run_awaitable(composite.add_room_tag(RoomKey{area_id(3), 1}, "x")));
  // The tag took the local copy from 3 to 4. The cloud still holds an area with the same id, but
  // the import put the id in the local set, and that decides from then on.
  EXPECT_EQ(run_awaitable(local->get_area(area_id(3)))->area.rev, 4);
  EXPECT_EQ(cloud->count("add_room_tag"), 0U);
}

}  // namespace
}  // namespace korvel::backends
