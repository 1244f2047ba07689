// The local map store on real files in a temporary home: its layout, the
// scan, edits and their revisions, failed and racing writes, atlases, and a
// process killed in the middle of writing.

#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <chrono>
#include <limits>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backends/area_journal.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/run_awaitable.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/map_generator.h"
#include "support/temp_home.h"

namespace korvel::backends {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::read_text_file;
using test::run_awaitable;
using test::write_text_file;

AreaId area_id(std::uint8_t n) {
  AreaId id;
  id.value.data[0] = n;
  id.value.data[6] = 0x40;  // a version 4 UUID, as made here
  return id;
}

map::AreaWithDetails doc(std::uint8_t n, std::int64_t rev = 7) {
  map::AreaWithDetails d;
  d.area.id = area_id(n);
  d.area.name = "Area " + std::to_string(n);
  d.area.rev = rev;
  d.area.created_at = map::UtcTime(std::chrono::seconds(1'700'000'000));
  map::RoomWithDetails room;
  room.room_number = 1;
  room.title = "Square";
  d.rooms.push_back(room);
  return d;
}

std::string pretty(const map::AreaWithDetails& d) { return *map::write_json(d, map::JsonLayout::Pretty); }

// An area of 1,600 rooms, whose file (over a megabyte) takes a while to write.
map::AreaWithDetails large_area() {
  test::MapGeneratorOptions options;
  options.columns = 40;
  options.rows = 40;
  return test::MapGenerator(options).area();
}

class LocalBackendTest : public test::TempHome {
 protected:
  fs::path root() const { return home() / "mud" / "local"; }
  fs::path file_of(const AreaId& id) const { return LocalBackend::area_path(root(), id); }
  std::shared_ptr<LocalBackend> reopen() const { return std::make_shared<LocalBackend>(root()); }
  void put(const map::AreaWithDetails& d) const { write_text_file(file_of(d.area.id), pretty(d)); }
  // What a process that starts now reads: the file and its journal.
  std::int64_t rev_on_disk(const AreaId& id) const { return run_awaitable(reopen()->get_area(id))->area.rev; }
  fs::path journal_of(const AreaId& id) const { return AreaJournal::live_path(file_of(id)); }

  std::shared_ptr<LocalBackend> store = std::make_shared<LocalBackend>(root());
};

TEST_F(LocalBackendTest, AnEmptyRootListsNothingAndTheFirstAreaMakesItsFolder) {
  test::LogCapture log;
  EXPECT_TRUE(run_awaitable(store->list_areas())->empty());
  EXPECT_TRUE(run_awaitable(store->list_atlases())->empty());
  EXPECT_FALSE(fs::exists(root())) << "listing makes no folder";
  EXPECT_EQ(log.text(), "");

  const AtlasId nowhere{{{9}}};
  auto made = run_awaitable(store->create_area(CreateAreaRequest{"Harbour", nowhere, false}));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->rev, 1);
  EXPECT_EQ(made->atlas_id, nowhere) << "an atlas that does not exist is stored as given";
  EXPECT_EQ(made->access, (map::AreaAccess{true, true, true, true, true, true}));
  EXPECT_EQ(made->id.value.version(), boost::uuids::uuid::version_random_number_based);
  auto stored = run_awaitable(store->get_area(made->id));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->area, *made);
  const std::string text = read_text_file(file_of(made->id));
  EXPECT_EQ(text, pretty(*stored)) << "the record's own pretty form, nothing added";
  EXPECT_THAT(text, HasSubstr("\n  \"name\": \"Harbour\",\n"));
  EXPECT_EQ(text.back(), '}');
}

// Only "<name>.json" files are read (any case of the extension); one that
// does not read is logged, skipped and left as it was, and its id answers
// the parse error. An area is served from its own file, "<id>.json".
TEST_F(LocalBackendTest, TheScanReadsJsonFilesAndLeavesUnreadableOnesAlone) {
  const fs::path areas = root() / "areas";
  put(doc(1));
  write_text_file(areas / (area_id(2).to_string() + ".JSON"), pretty(doc(2)));
  write_text_file(areas / (area_id(3).to_string() + ".tmp"), pretty(doc(3)));
  write_text_file(areas / (area_id(4).to_string() + ".json.tmp"), pretty(doc(4)));
  write_text_file(areas / "notes.txt", pretty(doc(5)));
  write_text_file(areas / ".json", pretty(doc(6)));
  const std::string torn = pretty(doc(7)).substr(0, 90);
  write_text_file(file_of(area_id(7)), torn);
  write_text_file(areas / "copy.json", pretty(doc(1, 3)));  // the same id again, under another name
  write_text_file(areas / "moved.json", pretty(doc(8)));    // an id that has no file of its own
  fs::create_directories(areas / "folder.json");

  test::LogCapture log;
  auto listed = run_awaitable(store->list_areas());
  ASSERT_TRUE(listed);
  std::map<AreaId, std::int64_t, decltype([](const AreaId& a, const AreaId& b) { return a.value < b.value; })> seen;
  for (const map::Area& a : *listed) seen.emplace(a.id, a.rev);
  EXPECT_EQ(seen.size(), 3U);
  EXPECT_EQ(seen[area_id(1)], 7) << "the area's own file wins over a copy under another name";
  EXPECT_TRUE(seen.contains(area_id(2)) && seen.contains(area_id(8)));

  EXPECT_THAT(log.text(), HasSubstr("skipping unreadable local map file " + file_of(area_id(7)).string()));
  EXPECT_THAT(log.text(), HasSubstr("failed to read local map file " + (areas / "folder.json").string() + ": "));
  EXPECT_EQ(read_text_file(file_of(area_id(7))), torn) << "an unreadable file is left as it was";

  auto broken = run_awaitable(store->get_area(area_id(7)));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<CloudError::Serialization>()) << broken.error().display();
  EXPECT_TRUE(run_awaitable(store->get_area(area_id(8))).error().is<CloudError::NotFoundOrNoAccess>());
  EXPECT_TRUE(run_awaitable(store->get_area(area_id(2))).error().is<CloudError::NotFoundOrNoAccess>());
  EXPECT_EQ(run_awaitable(store->add_room_tag(RoomKey{area_id(7), 1}, "x")).error().display(), broken.error().display());
  EXPECT_EQ(read_text_file(file_of(area_id(7))), torn) << "nor does an edit touch it";
}

TEST_F(LocalBackendTest, AnAreaPastTheConfigurationFilesLimitLoadsAgain) {
  // Large areas pass the 64 MiB that other files may hold; what the store
  // writes it must read back.
  map::AreaWithDetails big = doc(1);
  big.rooms.front().description = std::string(80u << 20, 'x');
  put(big);
  auto listed = run_awaitable(reopen()->list_areas());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  auto read = run_awaitable(reopen()->get_area(area_id(1)));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->rooms.front().description.size(), 80u << 20);
}

TEST_F(LocalBackendTest, EveryEditRaisesRevByOneAndAFailedOneWritesNothing) {
  put(doc(1));
  const AreaId id = area_id(1);
  const RoomKey room{id, 1};
  ASSERT_TRUE(run_awaitable(store->set_area_property(id, "Zone", "north")));
  ASSERT_TRUE(run_awaitable(store->set_area_property(id, "zone", "south")));
  ASSERT_TRUE(run_awaitable(store->add_room_tag(room, "  forest ")));
  ASSERT_TRUE(run_awaitable(store->add_room_tag(room, "FOREST")));
  ASSERT_TRUE(run_awaitable(store->remove_room_tag(room, "mine")));
  ASSERT_TRUE(run_awaitable(store->update_area(id, AreaUpdates{})));
  AreaUpdates out;
  out.atlas_id.emplace(std::nullopt);
  ASSERT_TRUE(run_awaitable(store->update_area(id, out)));
  ASSERT_TRUE(run_awaitable(store->delete_room(RoomKey{id, 40})));
  auto added = run_awaitable(store->update_room(RoomKey{id, 2}, map::RoomUpdates{}));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->room_number, 2);
  auto label = run_awaitable(store->create_label(id, map::LabelArgs{}));
  ASSERT_TRUE(label);
  EXPECT_EQ(rev_on_disk(id), 17);
  auto now = run_awaitable(store->get_area(id));
  EXPECT_EQ(now->area.rev, 17);
  EXPECT_EQ(now->properties.size(), 2U);
  EXPECT_EQ(now->rooms[0].tags, map::TagSet{"FOREST"});
  EXPECT_EQ(now->labels, std::vector<map::Label>{*label}) << "the label answered is the one stored";
  EXPECT_EQ(*run_awaitable(reopen()->get_area(id)), *now);
  EXPECT_EQ(read_text_file(file_of(id)), pretty(doc(1))) << "small edits leave the file to the journal";

  const std::string before = read_text_file(journal_of(id));
  const boost::uuids::uuid absent{{3}};
  EXPECT_EQ(run_awaitable(store->add_room_tag(RoomKey{id, 99}, "x")).error().display(),
            "Room 99 not found in area " + id.to_string());
  EXPECT_EQ(run_awaitable(store->update_exit(id, absent, {})).error().display(),
            "Exit not found: " + boost::uuids::to_string(absent));
  EXPECT_EQ(run_awaitable(store->update_label(id, absent, {})).error().display(),
            "Label not found: " + boost::uuids::to_string(absent));
  EXPECT_EQ(run_awaitable(store->update_shape(id, absent, {})).error().display(),
            "Shape not found: " + boost::uuids::to_string(absent));
  EXPECT_EQ(read_text_file(journal_of(id)), before);
  EXPECT_EQ(run_awaitable(store->get_area(id))->area.rev, 17);

  EXPECT_EQ(run_awaitable(store->set_area_property(area_id(5), "a", "b")).error().display(), "Not found or no access");
  EXPECT_FALSE(fs::exists(file_of(area_id(5))));
}

// Written after the scan, by another program: found when edited, and listed
// from then on.
TEST_F(LocalBackendTest, AFileThatAppearedAfterTheScanIsEditedAndThenListed) {
  EXPECT_TRUE(run_awaitable(store->list_areas())->empty());
  put(doc(2));
  ASSERT_TRUE(run_awaitable(store->set_room_property(RoomKey{area_id(2), 1}, "k", "v")));
  auto listed = run_awaitable(store->list_areas());
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().rev, 8);
}

// An edit whose record cannot be kept fails, is undone and is named as the
// store's write problem until a write of that area succeeds; in a write run
// too. One that cannot even be written as JSON (a float that is not finite)
// poisons nothing after it.
TEST_F(LocalBackendTest, AWriteThatFailsLeavesTheAreaAsItWasAndSaysSo) {
  put(doc(1));
  ASSERT_TRUE(run_awaitable(store->list_areas()));
  EXPECT_FALSE(store->write_problem());
  // Nothing a journal may be appended to stands at its name.
  fs::create_directories(journal_of(area_id(1)));
  map::RoomUpdates lost;
  lost.title = "lost";
  auto failed = run_awaitable(store->update_room(RoomKey{area_id(1), 1}, lost));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().display(), HasSubstr("Internal error: "));
  const auto now = run_awaitable(store->get_area(area_id(1)));
  EXPECT_EQ(now->area.rev, 7);
  EXPECT_EQ(now->rooms[0].title, "Square");
  ASSERT_TRUE(store->write_problem());
  EXPECT_THAT(*store->write_problem(),
              HasSubstr("failed to write local map journal " + journal_of(area_id(1)).string()));
  // In a run the record waits for the writer to settle: the edit stands, the
  // problem is said then, and the fold writes the whole area instead.
  store->begin_write_run();
  map::RoomUpdates kept;
  kept.title = "kept";
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{area_id(1), 1}, kept)));
  EXPECT_FALSE(store->settle_run()) << "its record could not be written";
  ASSERT_TRUE(store->write_problem());
  ASSERT_TRUE(run_awaitable(store->end_write_run()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (store->write_problem() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(store->write_problem()) << "the fold wrote it";
  EXPECT_EQ(map::read_json_text<map::AreaWithDetails>(read_text_file(file_of(area_id(1))))->rooms[0].title, "kept");
  fs::remove(journal_of(area_id(1)));

  map::RoomUpdates nan;
  nan.x = std::numeric_limits<float>::quiet_NaN();
  auto refused = run_awaitable(store->update_room(RoomKey{area_id(1), 1}, nan));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().display(), HasSubstr("not finite"));
  map::RoomUpdates fine;
  fine.x = 3.5F;
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{area_id(1), 1}, fine)));
  const auto back = run_awaitable(reopen()->get_area(area_id(1)));
  EXPECT_EQ(back->area.rev, 9);
  EXPECT_EQ(back->rooms[0].x, 3.5F);
  EXPECT_FALSE(store->write_problem()) << "the area's journal writes again";
}

// A run answers its edits before their records are written. A later edit
// of the area that fails (its record cannot be written, or cannot be made)
// is undone alone: the run's earlier edits stay, in the held area and, once
// the journal writes again, on the disk.
TEST_F(LocalBackendTest, AnEditThatFailsAfterARunsAnsweredEditsUndoesItselfAlone) {
  struct Case {
    const char* name;
    // Makes the failing edit; true when it was refused as it should be.
    std::function<bool(LocalBackend&, const AreaId&)> fail;
  };
  const std::vector<Case> cases = {
      {"the journal cannot be written",
       [&](LocalBackend& s, const AreaId& id) {
         fs::create_directories(journal_of(id));
         auto failed = run_awaitable(s.set_area_property(id, "lost", "1"));
         fs::remove(journal_of(id));
         return !failed;
       }},
      {"the record cannot be made",
       [](LocalBackend& s, const AreaId& id) {
         map::RoomUpdates nan;
         nan.x = std::numeric_limits<float>::quiet_NaN();
         return !run_awaitable(s.update_room(RoomKey{id, 1}, nan));
       }},
  };
  std::uint8_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AreaId id = area_id(++n);
    put(doc(n));
    ASSERT_TRUE(run_awaitable(store->list_areas()));
    store->begin_write_run();
    map::RoomUpdates kept;
    kept.title = "Kept";
    ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, 1}, kept)));
    ASSERT_TRUE(run_awaitable(store->create_room_exit(RoomKey{id, 1}, map::ExitArgs{})));
    ASSERT_TRUE(c.fail(*store, id));
    const auto held = run_awaitable(store->get_area(id));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->area.rev, 9) << "the run's two edits, not the failed one";
    EXPECT_EQ(held->rooms[0].title, "Kept");
    EXPECT_EQ(held->rooms[0].exits.size(), 1U);
    EXPECT_TRUE(held->properties.empty());
    EXPECT_EQ(held->rooms[0].x, 0.0F);
    ASSERT_TRUE(run_awaitable(store->end_write_run()));
    const auto back = run_awaitable(reopen()->get_area(id));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *held);
  }
}

// An import replaces a file whole, rev included; over a file that does not
// read it keeps that file beside the new one.
TEST_F(LocalBackendTest, AnImportReplacesTheFileAndKeepsAnUnreadableOneBeside) {
  put(doc(1, 9));
  ASSERT_TRUE(run_awaitable(store->import_local_area(doc(1, 2))));
  EXPECT_EQ(rev_on_disk(area_id(1)), 2);

  write_text_file(file_of(area_id(3)), "{\"id\": ");
  ASSERT_TRUE(run_awaitable(store->import_local_area(doc(3, 4))));
  EXPECT_EQ(rev_on_disk(area_id(3)), 4);
  fs::path kept = file_of(area_id(3));
  kept += ".bad";
  EXPECT_EQ(read_text_file(kept), "{\"id\": ");
  EXPECT_EQ(run_awaitable(store->list_areas())->size(), 2U) << "a .bad copy is not a map file";
}

TEST_F(LocalBackendTest, DeletingRemovesTheFileOnlyAMissingOneIsNoError) {
  put(doc(1));
  ASSERT_TRUE(run_awaitable(store->delete_area(area_id(1))));
  EXPECT_FALSE(fs::exists(file_of(area_id(1))));
  EXPECT_TRUE(run_awaitable(store->get_area(area_id(1))).error().is<CloudError::NotFoundOrNoAccess>());
  EXPECT_TRUE(run_awaitable(store->delete_area(area_id(1))));

  // A name that cannot be removed keeps the area.
  put(doc(2));
  store = reopen();
  ASSERT_EQ(run_awaitable(store->list_areas())->size(), 1U);
  fs::remove(file_of(area_id(2)));
  write_text_file(file_of(area_id(2)) / "inside", "x");
  auto refused = run_awaitable(store->delete_area(area_id(2)));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().display(), HasSubstr("Internal error: "));
  EXPECT_EQ(run_awaitable(store->list_areas())->size(), 1U);
}

TEST_F(LocalBackendTest, AtlasesAreFilesListedByNameAndDeletingOneKeepsItsAreas) {
  auto b = run_awaitable(store->create_atlas("b"));
  auto a = run_awaitable(store->create_atlas("a"));
  auto upper = run_awaitable(store->create_atlas("B"));
  ASSERT_TRUE(a && b && upper);
  const std::string file = read_text_file(LocalBackend::atlas_path(root(), b->id));
  EXPECT_EQ(file, "{\n  \"id\": \"" + b->id.to_string() + "\",\n  \"user_id\": null,\n  \"name\": \"b\",\n  \"created_at\": \"" +
                      map::format_utc_time(b->created_at) + "\"\n}");

  map::AreaWithDetails one = doc(1);
  one.area.atlas_id = b->id;
  map::AreaWithDetails two = doc(2);
  two.area.atlas_id = b->id;
  put(one);
  put(two);
  store = reopen();
  auto rows = run_awaitable(store->list_atlases());
  ASSERT_TRUE(rows);
  std::vector<std::string> names;
  for (const auto& row : *rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(rows->back().area_count, 2);
  EXPECT_TRUE(rows->back().is_owner && rows->back().can_admin && !rows->back().owner_nickname);

  auto renamed = run_awaitable(store->rename_atlas(a->id, ""));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->id, a->id);
  EXPECT_EQ(renamed->created_at, a->created_at);
  EXPECT_EQ(run_awaitable(store->rename_atlas(AtlasId{{{1}}}, "x")).error().display(), "Not found or no access");

  ASSERT_TRUE(run_awaitable(store->delete_atlas(b->id)));
  EXPECT_FALSE(fs::exists(LocalBackend::atlas_path(root(), b->id)));
  for (const AreaId& id : {area_id(1), area_id(2)}) {
    auto left = run_awaitable(reopen()->get_area(id));
    EXPECT_FALSE(left->area.atlas_id);
    EXPECT_EQ(left->area.rev, 8);
  }
  EXPECT_TRUE(run_awaitable(store->delete_atlas(AtlasId{{{1}}})));
  EXPECT_EQ(run_awaitable(store->list_atlases())->size(), 2U);
}

// Edits of one area from four threads at once: every one lands, each on
// top of the others, and the file holds them all.
TEST_F(LocalBackendTest, EditsFromSeveralThreadsAtOnceAllLand) {
  put(doc(1, 1));
  constexpr int kThreads = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        map::RoomUpdates u;
        u.title = "room " + std::to_string(t) + "-" + std::to_string(i);
        if (!run_awaitable(store->update_room(RoomKey{area_id(1), 100 + t * kEach + i}, u))) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto held = run_awaitable(store->get_area(area_id(1)));
  EXPECT_EQ(held->area.rev, 1 + kThreads * kEach);
  EXPECT_EQ(held->rooms.size(), 1U + kThreads * kEach);
  EXPECT_EQ(*run_awaitable(reopen()->get_area(area_id(1))), *held);
}

// A deletion and an edit asked for at the same time happen one after the
// other: the edit never writes the deleted area back.
TEST_F(LocalBackendTest, AnEditRacingADeletionNeverBringsTheAreaBack) {
  for (int round = 0; round < 20; ++round) {
    put(doc(1));
    store = reopen();
    std::thread editor([&] { (void)run_awaitable(store->update_room(RoomKey{area_id(1), 1}, map::RoomUpdates{})); });
    std::thread deleter([&] { ASSERT_TRUE(run_awaitable(store->delete_area(area_id(1)))); });
    editor.join();
    deleter.join();
    ASSERT_FALSE(fs::exists(file_of(area_id(1)))) << "round " << round;
    ASSERT_FALSE(fs::exists(journal_of(area_id(1)))) << "round " << round;
    EXPECT_TRUE(run_awaitable(store->list_areas())->empty());
  }
}

// A write run's edits: each is in the journal once the run's writer settles
// the run, as it does before it answers (a store opened meanwhile reads them
// all), the file is left alone until the journal is worth folding, and the
// failed ones change nothing, as outside a run.
TEST_F(LocalBackendTest, AWriteRunJournalsEachEditAndLeavesTheFileAlone) {
  put(doc(1));
  const AreaId id = area_id(1);
  const std::string before = read_text_file(file_of(id));
  store->begin_write_run();
  constexpr int kRooms = 40;
  for (int n = 2; n < 2 + kRooms; ++n) {
    map::RoomUpdates u;
    u.title = "Room " + std::to_string(n);
    ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, n}, u)));
    auto made = run_awaitable(store->create_room_exit(RoomKey{id, n}, map::ExitArgs{}));
    ASSERT_TRUE(made) << made.error().display();
    if (n == 2) {
      // As the run's writer does before it answers.
      ASSERT_TRUE(store->settle_run());
      const auto early = run_awaitable(reopen()->get_area(id));
      EXPECT_EQ(early->rooms.back().exits, std::vector<map::Exit>{*made}) << "the exit's id as it was answered";
    }
  }
  ASSERT_TRUE(run_awaitable(store->add_room_tag(RoomKey{id, 1}, "gate")));
  const boost::uuids::uuid absent{{3}};
  EXPECT_EQ(run_awaitable(store->add_room_tag(RoomKey{id, 99}, "x")).error().display(),
            "Room 99 not found in area " + id.to_string());
  EXPECT_EQ(run_awaitable(store->create_room_exit(RoomKey{id, 99}, map::ExitArgs{})).error().display(),
            "Room 99 not found in area " + id.to_string());
  EXPECT_EQ(run_awaitable(store->update_label(id, absent, {})).error().display(),
            "Label not found: " + boost::uuids::to_string(absent));
  const auto held = run_awaitable(store->get_area(id));
  ASSERT_TRUE(held);
  EXPECT_EQ(held->area.rev, 7 + 2 * kRooms + 1);
  EXPECT_EQ(held->rooms.size(), 1U + kRooms);
  EXPECT_EQ(held->rooms.back().exits.size(), 1U);
  ASSERT_TRUE(store->settle_run());
  EXPECT_EQ(*run_awaitable(reopen()->get_area(id)), *held) << "before the run ends";

  ASSERT_TRUE(run_awaitable(store->end_write_run()));
  EXPECT_EQ(read_text_file(file_of(id)), before);
  EXPECT_EQ(*run_awaitable(reopen()->get_area(id)), *held);
  ASSERT_TRUE(run_awaitable(store->set_area_property(id, "zone", "north")));
  EXPECT_EQ(rev_on_disk(id), held->area.rev + 1);
}

// Every kind of record read back over the file: rooms, deletions (exits into
// them cleared), exits changed or deleted in whichever room holds them, and
// the area's own fields, labels and shapes.
TEST_F(LocalBackendTest, AFreshStoreReadsEveryKindOfEditBackFromTheJournal) {
  put(doc(1));
  const AreaId id = area_id(1);
  map::ExitArgs into;
  into.to_area_id = id;
  into.to_room_number = 2;
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, 2}, map::RoomUpdates{})));
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, 3}, map::RoomUpdates{})));
  auto kept = run_awaitable(store->create_room_exit(RoomKey{id, 1}, into));
  auto changed = run_awaitable(store->create_room_exit(RoomKey{id, 3}, map::ExitArgs{}));
  auto dropped = run_awaitable(store->create_room_exit(RoomKey{id, 3}, map::ExitArgs{}));
  ASSERT_TRUE(kept && changed && dropped);
  map::ExitUpdates weight;
  weight.weight = 4.0F;
  ASSERT_TRUE(run_awaitable(store->update_exit(id, changed->id, weight)));
  ASSERT_TRUE(run_awaitable(store->delete_exit(id, dropped->id)));
  ASSERT_TRUE(run_awaitable(store->delete_room(RoomKey{id, 2})));
  ASSERT_TRUE(run_awaitable(store->set_room_property(RoomKey{id, 3}, "k", "v")));
  ASSERT_TRUE(run_awaitable(store->set_area_property(id, "zone", "north")));
  AreaUpdates renamed;
  renamed.name = "Harbour";
  ASSERT_TRUE(run_awaitable(store->update_area(id, renamed)));
  ASSERT_TRUE(run_awaitable(store->create_label(id, map::LabelArgs{})));
  ASSERT_TRUE(run_awaitable(store->create_shape(id, map::ShapeArgs{})));
  const auto held = run_awaitable(store->get_area(id));
  ASSERT_TRUE(held);
  ASSERT_EQ(held->rooms.size(), 2U);
  EXPECT_FALSE(held->rooms[0].exits[0].to_room_number) << "the exit into the deleted room";
  EXPECT_EQ(held->rooms[1].exits.size(), 1U);
  EXPECT_EQ(held->rooms[1].exits[0].weight, 4.0F);
  EXPECT_EQ(held->area.name, "Harbour");
  EXPECT_EQ(*run_awaitable(reopen()->get_area(id)), *held);
}

// A journal as a crash may leave it: a last line cut short (never answered)
// is dropped and cut off before the next record goes in; a line that does
// not read is passed over; records the file already holds (a fold that
// wrote the file and died before it removed what it folded) are not applied
// twice; the moved-aside journal of such a fold comes before the new one.
TEST_F(LocalBackendTest, AJournalLeftByACrashReadsBackWhatWasAnswered) {
  put(doc(1));
  const auto titled = [&](const AreaId& area, int n, std::string title) {
    map::RoomUpdates u;
    u.title = std::move(title);
    auto done = run_awaitable(store->update_room(RoomKey{area, n}, u));
    ASSERT_TRUE(done) << done.error().display();
  };
  titled(area_id(1), 2, "two");
  titled(area_id(1), 3, "three");
  // As a killed process leaves it: a store that goes folds its journal.
  const std::string journal = read_text_file(journal_of(area_id(1)));
  ASSERT_EQ(std::ranges::count(journal, '\n'), 2);

  struct Case {
    const char* why;
    std::string folding;
    std::string live;
    std::size_t rooms;
  };
  const std::string first = journal.substr(0, journal.find('\n') + 1);
  const std::string second = journal.substr(first.size());
  const std::string torn = second.substr(0, second.size() / 2);
  const Case cases[] = {
      {"a torn last line", "", first + torn, 2},
      {"a line that does not read", "", "R 8 {not json}\n" + second, 2},
      {"an unknown kind", "", "Q 8 x\n" + first, 2},
      {"a fold that died before removing its journal", first + second, "", 3},
      {"records at or below the file's rev", "R 7 {}\n", first, 2},
      {"moved aside, then new", first, second, 3},
  };
  // Each case on an area of its own: the store of the case before folds
  // its journal into its own area's file when it goes, which may be a
  // moment after it is let go.
  std::uint8_t n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const AreaId id = area_id(++n);
    put(doc(n));
    if (!c.folding.empty()) write_text_file(AreaJournal::folding_path(file_of(id)), c.folding);
    if (!c.live.empty()) write_text_file(journal_of(id), c.live);
    store = reopen();
    auto read = run_awaitable(store->get_area(id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rooms.size(), c.rooms);
    // The next record lands on a whole line and reads back.
    titled(id, 9, "nine");
    auto again = run_awaitable(reopen()->get_area(id));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rooms.size(), c.rooms + 1);
    EXPECT_EQ(again->rooms.back().title, "nine");
    EXPECT_EQ(again->area.rev, read->area.rev + 1);
  }
}

// A journal past half its file (and kFoldMinBytes) is folded into it, off
// the editing thread; the file then holds the edits and the journal is gone.
TEST_F(LocalBackendTest, AGrownJournalIsFoldedIntoTheFile) {
  put(doc(1));
  const AreaId id = area_id(1);
  store->begin_write_run();
  map::RoomUpdates big;
  big.description = std::string(kFoldMinBytes / 4, 'd');
  for (int n = 2; n < 8; ++n) ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, n}, big)));
  ASSERT_TRUE(run_awaitable(store->end_write_run()));
  const auto held = run_awaitable(store->get_area(id));
  const auto rooms_in_file = [&] {
    auto on_disk = map::read_json_text<map::AreaWithDetails>(read_text_file(file_of(id)));
    return on_disk ? on_disk->rooms.size() : 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rooms_in_file() < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(rooms_in_file(), 5U) << "folded once the journal passed its limit";
  EXPECT_LT(fs::exists(journal_of(id)) ? fs::file_size(journal_of(id)) : 0, kFoldMinBytes)
      << "what came after the fold";
  EXPECT_FALSE(fs::exists(AreaJournal::folding_path(file_of(id))));
  EXPECT_EQ(*run_awaitable(reopen()->get_area(id)), *held);
}

// An unedited area goes to its first reader whole, not copied; what is
// asked of it later (a read, an edit, an import over it, its journal left
// from an earlier process) reads its file again, and nothing is lost.
TEST_F(LocalBackendTest, AnAreaHandedOutWholeIsReadAgainWhenAskedOrEdited) {
  put(doc(1));
  map::RoomUpdates u;
  u.title = "Earlier";
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{area_id(1), 2}, u)));
  store = reopen();
  const auto first = run_awaitable(store->get_area(area_id(1)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rooms.size(), 2U) << "the journal's room came with it";
  EXPECT_EQ(*run_awaitable(store->get_area(area_id(1))), *first);
  EXPECT_EQ(run_awaitable(store->list_areas())->front(), first->area);
  ASSERT_TRUE(run_awaitable(store->add_room_tag(RoomKey{area_id(1), 2}, "gate")));
  auto edited = run_awaitable(store->get_area(area_id(1)));
  EXPECT_EQ(edited->area.rev, first->area.rev + 1);
  EXPECT_EQ(edited->rooms[1].tags, map::TagSet{"GATE"});
  EXPECT_EQ(*run_awaitable(reopen()->get_area(area_id(1))), *edited);

  store = reopen();
  ASSERT_TRUE(run_awaitable(store->get_area(area_id(1))));
  ASSERT_TRUE(run_awaitable(store->import_local_area(doc(1, 3))));
  EXPECT_EQ(rev_on_disk(area_id(1)), 3) << "the old journal did not replay over the new area";
  EXPECT_FALSE(fs::exists(journal_of(area_id(1))));
}

// Files the user's alone, folders too; an older, looser file and folder are
// tightened at their next write.
TEST_F(LocalBackendTest, MapFilesAndFoldersAreTheUsersAlone) {
  const auto mode = [](const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  };
  auto made = run_awaitable(store->create_area(CreateAreaRequest{"Harbour", std::nullopt, false}));
  ASSERT_TRUE(made);
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{made->id, 1}, map::RoomUpdates{})));
  auto atlas = run_awaitable(store->create_atlas("a"));
  ASSERT_TRUE(atlas);
  EXPECT_EQ(mode(root()), 0700U);
  EXPECT_EQ(mode(root() / "areas"), 0700U);
  EXPECT_EQ(mode(root() / "atlases"), 0700U);
  EXPECT_EQ(mode(file_of(made->id)), 0600U);
  EXPECT_EQ(mode(journal_of(made->id)), 0600U);
  EXPECT_EQ(mode(LocalBackend::atlas_path(root(), atlas->id)), 0600U);

  put(doc(1));
  ::chmod(file_of(area_id(1)).c_str(), 0644);
  ::chmod((root() / "areas").c_str(), 0755);
  store = reopen();
  ASSERT_TRUE(run_awaitable(store->import_local_area(doc(1, 9))));
  EXPECT_EQ(mode(file_of(area_id(1))), 0600U);
  EXPECT_EQ(mode(root() / "areas"), 0700U);
}

// A file that does not read is named with its reason; one whose room
// numbers repeat is held with them merged into the first of each number.
TEST_F(LocalBackendTest, UnreadableFilesAreNamedAndRepeatedRoomNumbersMerged) {
  write_text_file(file_of(area_id(7)), "{\"id\": ");
  map::AreaWithDetails twice = doc(1);
  map::RoomWithDetails again = twice.rooms[0];
  again.title = "Square again";
  again.tags = {"GATE"};
  map::Exit exit;
  exit.id = boost::uuids::uuid{{5}};
  again.exits.push_back(exit);
  twice.rooms.push_back(again);
  map::RoomWithDetails other;
  other.room_number = 2;
  twice.rooms.push_back(other);
  put(twice);
  test::LogCapture log;
  auto listed = run_awaitable(store->list_areas());
  ASSERT_EQ(listed->size(), 1U);
  auto notes = store->map_file_notes();
  ASSERT_EQ(notes.size(), 2U);
  std::ranges::sort(notes, {}, &MapFileNote::merged);
  EXPECT_EQ(notes[0].path, file_of(area_id(7)));
  EXPECT_TRUE(notes[0].unreadable());
  EXPECT_THAT(notes[0].text, HasSubstr("line 1"));
  EXPECT_EQ(notes[1], (MapFileNote{file_of(area_id(1)), "Area 1", 1}));
  auto held = run_awaitable(store->get_area(area_id(1)));
  ASSERT_EQ(held->rooms.size(), 2U);
  EXPECT_EQ(held->rooms[0].title, "Square");
  EXPECT_EQ(held->rooms[0].tags, map::TagSet{"GATE"});
  EXPECT_EQ(held->rooms[0].exits.size(), 1U);
  EXPECT_EQ(held->rooms[1].room_number, 2);
  EXPECT_THAT(log.text(), HasSubstr("repeats room numbers: 1 rooms merged"));
  EXPECT_EQ(read_text_file(file_of(area_id(1))), pretty(twice)) << "the file is left as it is until a fold";
}

// A second file holding an id already used is left out with a word: which
// file, and the one loaded instead (the one named after the id wins).
TEST_F(LocalBackendTest, ASecondFileWithAnIdAlreadyUsedIsNamed) {
  put(doc(1));
  map::AreaWithDetails copy = doc(1);
  copy.area.name = "Copy";
  const fs::path other = root() / "areas" / "copy of area 1.json";
  write_text_file(other, pretty(copy));
  test::LogCapture log;
  auto listed = run_awaitable(store->list_areas());
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->at(0).name, "Area 1");
  const auto notes = store->map_file_notes();
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].path, other);
  EXPECT_TRUE(notes[0].unreadable());
  EXPECT_THAT(notes[0].text, HasSubstr("already used by"));
  EXPECT_THAT(notes[0].text, HasSubstr(file_of(area_id(1)).filename().string()));
  EXPECT_THAT(log.text(), HasSubstr("copy of area 1.json"));
}

// An area whose records would cost far more memory than its file (here a
// million properties of eight bytes each) is refused while it is read, named
// and kept as it is; the other areas load.
TEST_F(LocalBackendTest, AnAreaCostingFarMoreThanItsFileIsNamedAndKept) {
  map::AreaWithDetails heavy = doc(2);
  std::string text = *map::write_json(heavy, map::JsonLayout::Compact);
  std::string list;
  for (int i = 0; i < 1'000'000; ++i) list += i > 0 ? ",[\"\",\"\"]" : "[\"\",\"\"]";
  text.insert(text.find("\"properties\":[") + 14, list);
  write_text_file(file_of(heavy.area.id), text);
  put(doc(1));
  test::LogCapture log;
  auto listed = run_awaitable(store->list_areas());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->at(0).id, area_id(1));
  const auto notes = store->map_file_notes();
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].path, file_of(heavy.area.id));
  EXPECT_TRUE(notes[0].unreadable());
  EXPECT_THAT(notes[0].text, HasSubstr("(an area may take 6 times its text and 64 MiB)"));
  EXPECT_EQ(read_text_file(file_of(heavy.area.id)), text);
}

// A run that never ended, in a store that goes: its edits reach the file.
TEST_F(LocalBackendTest, EditsARunLeftUnwrittenAreWrittenWhenTheStoreGoes) {
  put(doc(1));
  put(doc(2));
  store->begin_write_run();
  for (const std::uint8_t n : {1, 2}) {
    map::RoomUpdates u;
    u.title = "Hall " + std::to_string(n);
    ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{area_id(n), 5}, u)));
  }
  const auto one = run_awaitable(store->get_area(area_id(1)));
  const auto two = run_awaitable(store->get_area(area_id(2)));
  store.reset();
  // The writer strand's last job may hold the store a moment longer: the
  // files are written when that goes.
  (void)test::eventually([&] {
    return read_text_file(file_of(area_id(1))) == pretty(*one) && read_text_file(file_of(area_id(2))) == pretty(*two);
  });
  EXPECT_EQ(read_text_file(file_of(area_id(1))), pretty(*one));
  EXPECT_EQ(read_text_file(file_of(area_id(2))), pretty(*two));
}

// A fold that cannot write the file is logged, named as the write problem
// and tried again at the next one; the journal keeps the edits meanwhile.
TEST_F(LocalBackendTest, AFoldThatFailsIsLoggedKeptAndTriedAgain) {
  put(doc(1));
  ASSERT_TRUE(run_awaitable(store->list_areas()));
  map::RoomUpdates big;
  big.description = std::string(kFoldMinBytes, 'd');
  store->begin_write_run();
  fs::remove(file_of(area_id(1)));
  ASSERT_EQ(::mkfifo(file_of(area_id(1)).c_str(), 0600), 0);
  test::LogCapture log;
  ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{area_id(1), 2}, big)));
  auto failed = run_awaitable(store->end_write_run());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().display(), HasSubstr("Internal error: "));
  EXPECT_THAT(log.text(), HasSubstr("failed to write local map file"));
  ASSERT_TRUE(store->write_problem());
  EXPECT_THAT(*store->write_problem(), HasSubstr("failed to write local map file " + file_of(area_id(1)).string()));
  EXPECT_EQ(run_awaitable(store->get_area(area_id(1)))->area.rev, 8) << "the held area keeps the edit";

  fs::remove(file_of(area_id(1)));
  put(doc(1));
  EXPECT_EQ(rev_on_disk(area_id(1)), 8) << "the journal kept it";
  store->begin_write_run();
  ASSERT_TRUE(run_awaitable(store->end_write_run()));
  EXPECT_FALSE(store->write_problem());
  EXPECT_EQ(map::read_json_text<map::AreaWithDetails>(read_text_file(file_of(area_id(1))))->area.rev, 8);
  EXPECT_FALSE(fs::exists(AreaJournal::folding_path(file_of(area_id(1)))));
}

// A run's edits are made beside the writer: one that lands while a fold is
// putting the area's file down goes to a copy and to the new journal, so a
// fresh store reads it even though the file was taken before it. Each round
// makes a fold due with one large edit, catches the write in flight by its
// temporary file (an area large enough to take a while) and edits once.
TEST_F(LocalBackendTest, AnEditMadeWhileItsAreaIsBeingFoldedIsKept) {
  map::AreaWithDetails big = large_area();
  const AreaId id = big.area.id;
  put(big);
  ASSERT_TRUE(run_awaitable(store->list_areas()));
  const auto writing = [&] {
    for (const auto& entry : fs::directory_iterator(file_of(id).parent_path())) {
      if (entry.path().extension() == ".tmp") return true;
    }
    return false;
  };
  int caught = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    store->begin_write_run();
    map::RoomUpdates first;
    const std::uint64_t due = std::max<std::uint64_t>(kFoldMinBytes, fs::file_size(file_of(id)) / 2);
    first.description = std::string(due, static_cast<char>('a' + round));
    // Due now: this edit asks for the fold.
    ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, 1}, first)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!writing() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    caught += writing() ? 1 : 0;
    map::RoomUpdates during;
    during.title = "during " + std::to_string(round);
    ASSERT_TRUE(run_awaitable(store->update_room(RoomKey{id, 3}, during)));
    ASSERT_TRUE(run_awaitable(store->create_room_exit(RoomKey{id, 3}, map::ExitArgs{})));
    ASSERT_TRUE(run_awaitable(store->end_write_run()));
    const auto held = run_awaitable(store->get_area(id));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->rooms[2].title, during.title);
    // Compared as records: a failed comparison of two such texts would print
    // a diff of a megabyte each.
    auto back = run_awaitable(reopen()->get_area(id));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->area.rev, held->area.rev);
    EXPECT_EQ(back->rooms[2].title, during.title);
    EXPECT_TRUE(*back == *held);
  }
  EXPECT_GT(caught, 0) << "no fold was caught in flight";
}

TEST_F(LocalBackendTest, SessionsOfOneServerShareOneStore) {
  const auto one = LocalBackend::shared_for(root());
  EXPECT_EQ(LocalBackend::shared_for(root() / "." ), one);
  EXPECT_NE(LocalBackend::shared_for(home() / "other" / "local"), one);
}

// A server's sessions closed and opened one after another: the store of a
// session that closes folds its journal into the area's file as it goes,
// and the next session's store, made while that fold is still writing,
// reads what it kept. Each round edits one room of a large area (so the
// fold takes a while), lets the store go on another thread and reads the
// area at once through a new one.
TEST_F(LocalBackendTest, AStoreMadeWhileTheLastOneOfItsFolderGoesReadsEveryEditItKept) {
  map::AreaWithDetails big = large_area();
  const AreaId id = big.area.id;
  put(big);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto going = LocalBackend::shared_for(root());
    map::RoomUpdates edit;
    edit.title = "round " + std::to_string(round);
    ASSERT_TRUE(run_awaitable(going->update_room(RoomKey{id, 1}, edit)));
    ASSERT_TRUE(fs::exists(journal_of(id))) << "the edit is in the journal, to be folded as the store goes";
    const std::weak_ptr<LocalBackend> gone = going;
    std::thread closing([going = std::move(going)]() mutable { going.reset(); });
    while (!gone.expired()) std::this_thread::yield();
    // Odd rounds: a session opened and closed before it read anything
    // comes between; the next still waits for the fold.
    if (round % 2 == 1) (void)LocalBackend::shared_for(root());
    const auto next = LocalBackend::shared_for(root());
    const auto read = run_awaitable(next->get_area(id));
    closing.join();
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->rooms[0].title, edit.title);
    EXPECT_EQ(run_awaitable(next->get_area(id))->rooms[0].title, edit.title);
  }
}

// Killed at any moment while it rewrites an area (a large one, so that the
// kill lands inside a write), a process leaves the file it had or the one
// it was writing, whole; also when a write run wrote many edits at once
// (later kills, so that they land after its first writes).
TEST_F(LocalBackendTest, AProcessKilledWhileWritingLeavesAWholeFile) {
  map::AreaWithDetails big = large_area();
  big.area.rev = 1;
  const AreaId id = big.area.id;
  const std::string first = pretty(big);
  ASSERT_GT(first.size(), 1U << 20);
  struct Case {
    int delay_ms;
    bool in_run;
  };
  for (const Case c : {Case{5, false}, Case{20, false}, Case{45, false}, Case{80, false}, Case{270, true},
                       Case{320, true}, Case{600, true}}) {
    const int delay_ms = c.delay_ms;
    SCOPED_TRACE(testing::Message() << delay_ms << (c.in_run ? " ms, in a write run" : " ms"));
    write_text_file(file_of(id), first);
    EXPECT_EXIT(
        {
          auto local = std::make_shared<LocalBackend>(root());
          if (c.in_run) local->begin_write_run();
          std::thread killer([delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            ::kill(::getpid(), SIGKILL);
          });
          for (int i = 0;; ++i) {
            map::RoomUpdates u;
            u.title = "edit " + std::to_string(i);
            (void)run_awaitable(local->update_room(RoomKey{id, 1}, u));
          }
        },
        ::testing::KilledBySignal(SIGKILL), "");
    auto left = map::read_json_text<map::AreaWithDetails>(read_text_file(file_of(id)));
    ASSERT_TRUE(left) << left.error().full();
    EXPECT_GE(left->area.rev, 1);
    EXPECT_EQ(left->rooms.size(), big.rooms.size());
  }
}

}  // namespace
}  // namespace korvel::backends
