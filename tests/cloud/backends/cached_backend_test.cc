// The cloud tier's cache over a recording service, on a real cache folder:
// when a copy is served from memory or disk and when it is downloaded, what
// a write drops, and what the service's texts may and may not do to paths.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backends/cached/cached_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/run_awaitable.h"
#include "recording_cloud.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvel::backends::cached {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::read_text_file;
using test::run_awaitable;
using test::write_text_file;

AreaId area_id(std::uint8_t n) {
  AreaId id;
  id.value.data[0] = n;
  return id;
}

// The revision defaults to 3, so a test can offer a newer one (4) or an older one (2) of the same
// area and change nothing else.
map::AreaWithDetails doc(std::uint8_t n, std::int64_t rev = 3) {
  map::AreaWithDetails d;
  d.area.id = area_id(n);
  d.area.name = "Area " + std::to_string(n);
  d.area.rev = rev;
  // The access flags are set because their fingerprint is part of the cache file's name. name_of
  // reads them without a check, so a document without access must not be passed to it.
  d.area.access = map::AreaAccess{true, true, false, false, true, true};
  map::RoomWithDetails room;
  room.room_number = 1;
  d.rooms.push_back(room);
  return d;
}

// Paths are relative to the folder and sorted, since a directory is read in no fixed order. A
// folder that is missing gives an empty list instead of an exception, so "nothing cached" can be
// checked the same way.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  }
  std::ranges::sort(out);
  return out;
}

class CachedBackendTest : public test::TempHome {
 protected:
  fs::path maps() const { return home() / "maps"; }
  // The expected path below the cache root: the folder for an unknown viewer, then id, revision
  // and access fingerprint. A change in any of the last three therefore means another file.
  std::string name_of(const map::AreaWithDetails& d) const {
    return "anon/" + d.area.id.to_string() + "-" + std::to_string(d.area.rev) + "-" + d.area.access->fingerprint() +
           ".json";
  }

  // Declared before the cache because members are initialised in this order and the cache is built
  // from it. Tests change and count through this pointer what the cache then asks for.
  std::shared_ptr<RecordingCloud> service = std::make_shared<RecordingCloud>();
  CachedBackend cache{service, maps()};
};

TEST_F(CachedBackendTest, AnAreaIsDownloadedUntilTheServiceHasReportedItThenServedFromMemory) {
  service->put_area(doc(1));
  auto first = run_awaitable(cache.get_area(area_id(1)));
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::Remote);
  EXPECT_EQ(files_in(maps()), std::vector<std::string>{name_of(doc(1))});
  // The whole document is on disk in the compact layout, byte for byte what the JSON writer gives,
  // so a later session can rebuild the area from the file alone.
  EXPECT_EQ(read_text_file(maps() / name_of(doc(1))), *map::write_json(doc(1), map::JsonLayout::Compact));

  auto second = run_awaitable(cache.get_area(area_id(1)));
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::Cache);
  // Still one download after two reads, so the second answer did not come from the service.
  EXPECT_EQ(service->count("get_area"), 1U);
  EXPECT_EQ(cache.last_area_source(area_id(2)), AreaSource::NotTracked);
}

// Another session's cache over the same folder: once the service has
// listed the area at the revision on disk, the file is read, not fetched.
TEST_F(CachedBackendTest, AnotherSessionReadsTheFileTheFirstOneWrote) {
  service->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  CachedBackend other{service, maps()};
  // The new cache holds nothing in memory. The listing tells it the revision and access, which
  // together with the id give the name of the file to look for.
  ASSERT_TRUE(run_awaitable(other.list_areas()));
  auto read = run_awaitable(other.get_area(area_id(1)));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, doc(1));
  EXPECT_EQ(other.last_area_source(area_id(1)), AreaSource::Cache);
  EXPECT_EQ(service->count("get_area"), 1U);
}

TEST_F(CachedBackendTest, ANewRevisionIsDownloadedAndOnlyItsFileStays) {
  service->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(cache.list_areas()));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  service->put_area(doc(1, 4));
  // The listing makes revision 4 the current one, so the copy held at 3 no longer answers. The
  // cache looks for a file of revision 4, finds none, logs that, and downloads.
  ASSERT_TRUE(run_awaitable(cache.list_areas()));
  test::LogCapture log;
  auto fresh = run_awaitable(cache.get_area(area_id(1)));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->area.rev, 4);
  EXPECT_THAT(log.text(), HasSubstr("Failed to read cached area " + area_id(1).to_string() + ":4: "));
  // The file for revision 3 is gone, so revisions do not pile up in the folder.
  EXPECT_EQ(files_in(maps()), std::vector<std::string>{name_of(doc(1, 4))});

  // An area the listing no longer has leaves memory and disk.
  service->drop_area(area_id(1));
  ASSERT_TRUE(run_awaitable(cache.list_areas()));
  EXPECT_TRUE(files_in(maps()).empty());
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::NotTracked);
}

// A file whose content is not what its name says is no hit: it is read,
// found wrong, and the area downloaded and written again.
TEST_F(CachedBackendTest, AFileHoldingAnotherAreaOrRevisionIsNoHit) {
  service->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(cache.list_areas()));
  const fs::path file = maps() / name_of(doc(1));
  struct Case {
    const char* name;
    map::AreaWithDetails content;
  };
  map::AreaWithDetails other_access = doc(1);
  // One changed flag gives another fingerprint, while id and revision still agree with the file's
  // name.
  other_access.area.access->can_edit = false;
  const std::vector<Case> cases = {{"another area", doc(2)}, {"another revision", doc(1, 2)},
                                   {"other access", other_access}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three contents are well-formed areas, so parsing succeeds and the mismatch shows only
    // when id, revision and access are compared with what was asked for.
    write_text_file(file, *map::write_json(c.content, map::JsonLayout::Compact));
    // A new cache for each case, because one that had already answered would do so from memory and
    // not open the file.
    CachedBackend fresh{service, maps()};
    ASSERT_TRUE(run_awaitable(fresh.list_areas()));
    // The service is shared by all cases and its counts keep growing, so the check is on the
    // difference.
    const std::size_t fetched = service->count("get_area");
    test::LogCapture log;
    auto read = run_awaitable(fresh.get_area(area_id(1)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, doc(1));
    EXPECT_EQ(service->count("get_area"), fetched + 1);
    EXPECT_THAT(log.text(), HasSubstr("Failed to read cached area"));
    EXPECT_EQ(read_text_file(file), *map::write_json(doc(1), map::JsonLayout::Compact));
  }
}

// The service's fingerprint text names files only in the form this program
// writes; any other text is not cached, so it can neither point a read
// elsewhere nor delete anything.
TEST_F(CachedBackendTest, AFingerprintThatIsNotOursIsNotCached) {
  service->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  write_text_file(home() / "outside.json", "{}");
  // Beside a path, these are sixteen characters in upper case, fifteen digits, sixteen with a
  // slash behind them, and seventeen. The accepted form is sixteen lower-case hexadecimal digits,
  // or one of the words checked below.
  for (const std::string hostile : {"../../outside", "ABCDEF0123456789", "0123456789abcde", "0123456789abcdef/",
                                    "0123456789abcdef0"}) {
    SCOPED_TRACE(hostile);
    // The row repeats revision 3, so the fingerprint is all that can make the held copy unusable.
    run_awaitable(cache.note_sync_rows({map::SyncRow{area_id(1), 3, hostile}}));
    const std::size_t fetched = service->count("get_area");
    ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
    EXPECT_EQ(service->count("get_area"), fetched + 1) << "downloaded, not read";
    EXPECT_TRUE(fs::exists(home() / "outside.json"));
  }
  // The outer optional says whether the text was accepted, the inner one whether it names a
  // fingerprint. Building it in place matters: a plain nullopt would make the outer one empty,
  // which means refused.
  const std::optional<std::optional<std::string>> no_fingerprint(std::in_place, std::nullopt);
  EXPECT_EQ(accepted_fingerprint("legacy"), no_fingerprint);
  EXPECT_EQ(accepted_fingerprint("none"), no_fingerprint);
  EXPECT_EQ(accepted_fingerprint("0123456789abcdef"),
            std::optional<std::optional<std::string>>(std::in_place, "0123456789abcdef"));
  EXPECT_FALSE(accepted_fingerprint(""));

  // Rows in our form are remembered: "legacy" as no fingerprint.
  map::AreaWithDetails plain = doc(2);
  // Without access the area has no fingerprint, which agrees with a "legacy" row, so the copy in
  // memory stays good and the download count does not move.
  plain.area.access.reset();
  service->put_area(plain);
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(2))));
  run_awaitable(cache.note_sync_rows({map::SyncRow{area_id(2), 3, "legacy"}}));
  const std::size_t fetched = service->count("get_area");
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(2))));
  EXPECT_EQ(service->count("get_area"), fetched);
  EXPECT_TRUE(fs::exists(cache.cache_file_path(area_id(2), 3, std::nullopt)));
  // The file name says "none" where the row said "legacy"; both words stand for an area without a
  // fingerprint.
  EXPECT_THAT(cache.cache_file_path(area_id(2), 3, std::nullopt).filename().string(), HasSubstr("-3-none.json"));
}

TEST_F(CachedBackendTest, AnAcceptedWriteDropsTheAreaAndARefusedOneKeepsIt) {
  service->put_area(doc(1));
  // A second area is cached to show that a write drops one area and not the whole cache.
  service->put_area(doc(2));
  ASSERT_TRUE(run_awaitable(cache.list_areas()));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(2))));

  service->fail("add_room_tag", CloudError::PermissionDenied{"read only"});
  EXPECT_EQ(run_awaitable(cache.add_room_tag(RoomKey{area_id(1), 1}, "x")).error().display(),
            "Permission denied: read only");
  // The refused write changed nothing at the service, so the held copy is still right and is
  // served without a download.
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::Cache);

  ASSERT_TRUE(run_awaitable(cache.update_room(RoomKey{area_id(1), 1}, map::RoomUpdates{})));
  // The cache does not apply the edit to its own copy; it forgets the area, and the read below
  // fetches the service's version.
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::NotTracked);
  EXPECT_EQ(files_in(maps()), std::vector<std::string>{name_of(doc(2))}) << "only the written area's file goes";
  const std::size_t fetched = service->count("get_area");
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  EXPECT_EQ(service->count("get_area"), fetched + 1);
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::Remote);
}

// A new viewer or a new credential forgets what is held in memory; files
// stay in the folder of the viewer they belong to.
TEST_F(CachedBackendTest, ANewViewerOrCredentialStartsAfresh) {
  service->put_area(doc(1));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  const boost::uuids::uuid viewer{{0xab}};
  service->set_viewer(viewer);
  // Setting the viewer changes the service alone. The cache learns of it from this call, then
  // moves to that viewer's folder and starts with an empty memory.
  ASSERT_TRUE(run_awaitable(cache.viewer_identity()));
  EXPECT_EQ(cache.viewer_dir(), maps() / boost::uuids::to_string(viewer));
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::NotTracked);
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  // One file lies under "anon" from before and one under the viewer's folder, both for the same
  // area.
  EXPECT_EQ(files_in(maps()).size(), 2U);

  service->set_auth_generation(1);
  // The new generation is noticed on the next call that goes through the cache. The viewer counts
  // as unknown again, so the folder is back to "anon".
  ASSERT_TRUE(run_awaitable(cache.sync_state()));
  EXPECT_EQ(cache.viewer_dir(), maps() / "anon");
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::NotTracked);
}

TEST_F(CachedBackendTest, ADownloadThatCannotBeWrittenIsStillServed) {
  // With a plain file where the cache root should be, no viewer folder can be made below it, so
  // writing the download fails.
  write_text_file(maps(), "not a folder");
  service->put_area(doc(1));
  test::LogCapture log;
  auto read = run_awaitable(cache.get_area(area_id(1)));
  ASSERT_TRUE(read);
  EXPECT_EQ(cache.last_area_source(area_id(1)), AreaSource::Remote);
  EXPECT_THAT(log.text(), HasSubstr("Failed to persist area " + area_id(1).to_string() + " to the disk cache: "));
  ASSERT_TRUE(run_awaitable(cache.get_area(area_id(1))));
  EXPECT_EQ(service->count("get_area"), 1U) << "held in memory all the same";
}

}  // namespace
}  // namespace korvel::backends::cached
