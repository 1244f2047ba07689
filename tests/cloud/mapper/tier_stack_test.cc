// A mapper over the real tier stack a session builds: session-only areas,
// the server's local files in a temporary home and the disk-cached cloud
// tier over a recording service. Edits land in the files byte for byte as
// the golden copy has them; a second session of the server reads the cloud
// copy the first one cached; a signed-out service leaves every area loaded.

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/sync/io_thread.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/recording_cloud.h"
#include "cloud/map/map_json.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/mapper_harness.h"
#include "cloud/run_awaitable.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvel::mapper {
namespace {

namespace fs = std::filesystem;
using backends::AreaSource;
using backends::LocalBackend;
using test::read_text_file;
using test::write_text_file;

AreaId local_id(std::uint8_t n) {
  AreaId id = area_id(n);
  id.value.data[6] = 0x40;  // a version 4 UUID, as made here
  return id;
}

// Both tiers' areas: one room each, a local one with the cloud's access.
map::AreaWithDetails tier_doc(const AreaId& id, std::string name, std::int64_t rev, bool cloud) {
  map::AreaWithDetails d;
  d.area.id = id;
  d.area.name = std::move(name);
  d.area.rev = rev;
  d.area.created_at = map::UtcTime(std::chrono::seconds(1'700'000'000));
  if (cloud) d.area.access = map::AreaAccess{true, true, false, false, true, true};
  d.rooms.push_back(room(1, "Gate"));
  return d;
}

// One session's stack over the server's folders.
struct Session {
  Session(const fs::path& local_root, const fs::path& cache_root, std::shared_ptr<backends::MapperBackend> service)
      : cached(std::make_shared<backends::cached::CachedBackend>(std::move(service), cache_root)),
        composite(std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                               LocalBackend::shared_for(local_root), cached)),
        mapper(Mapper::create(composite, cache_root, io.executor())) {}
  ~Session() {
    mapper.reset();
  }

  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(io.executor(), std::move(operation), boost::asio::use_future).get();
  }
  bool drained() const {
    return eventually([&] {
      const MapperStats& s = mapper->stats();
      return s.succeeded.load() + s.failed.load() == s.queued.load();
    });
  }
  bool synced_once() const {
    return eventually([&] {
      const SyncStatusPtr s = mapper->sync_status();
      return s->time.has_value() && s->state == SyncState::Idle;
    });
  }

  sync::IoThread io;
  std::shared_ptr<backends::cached::CachedBackend> cached;
  std::shared_ptr<backends::CompositeBackend> composite;
  std::optional<Mapper> mapper;
};

class TierStackTest : public test::TempHome {
 protected:
  fs::path local_root() const { return home() / "servers" / "harbour" / "maps"; }
  fs::path cache_root() const { return home() / "cache" / "maps"; }
  void put_local(const map::AreaWithDetails& d) const {
    write_text_file(LocalBackend::area_path(local_root(), d.area.id), *map::write_json(d, map::JsonLayout::Pretty));
  }
  std::unique_ptr<Session> open_session() {
    return std::make_unique<Session>(local_root(), cache_root(), service);
  }

  std::shared_ptr<backends::RecordingCloud> service = std::make_shared<backends::RecordingCloud>();
};

// How often each file of a folder was opened, by its name.
class FileOpens {
 public:
  explicit FileOpens(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, dir.c_str(), IN_OPEN), 0);
  }
  ~FileOpens() { ::close(fd_); }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;
  std::map<std::string, int> take() {
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0) ++opens_[e->name];
        at += sizeof(inotify_event) + e->len;
      }
    }
    return opens_;
  }

 private:
  int fd_;
  std::map<std::string, int> opens_;
};

// A session's start as the program makes it: the load runs on the map's
// thread beside the sync engine's first pass, which listed the areas before
// the load had read them, and the pass the load's end asks for follows.
// Whichever reaches an area first reads it and the other takes that copy,
// so each area file is opened once.
TEST_F(TierStackTest, TheLoadAndTheFirstPassBesideItReadEachAreaOnce) {
  constexpr std::uint8_t kAreas = 40;
  for (std::uint8_t n = 1; n <= kAreas; ++n) {
    map::AreaWithDetails d = tier_doc(local_id(n), "Area " + std::to_string(n), 1, false);
    for (RoomNumber r = 2; r <= 50; ++r) d.rooms.push_back(room(r, std::string(200, 'a' + r % 26)));
    put_local(d);
  }
  FileOpens opens(local_root() / "areas");
  const cloud::api::CredentialSource signed_out;
  auto cloud = std::make_shared<cloud::maps::CloudMapper>("http://127.0.0.1:9", signed_out);
  {
    Session session(local_root(), cache_root(), cloud);
    auto loaded = session.run(session.mapper->load_all_areas());
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->areas.size(), kAreas);
    // The passes beside and after the load (which may have ended already),
    // and a second of quiet.
    ASSERT_TRUE(eventually([&] {
      const SyncStatusPtr s = session.mapper->sync_status();
      return s->time && s->state != SyncState::Syncing;
    }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return session.mapper->sync_status()->state != SyncState::Syncing; }));
    EXPECT_EQ(session.mapper->get_current_atlas()->areas().size(), kAreas);
    for (std::uint8_t n = 1; n <= kAreas; ++n) {
      const AreaPtr a = session.mapper->get_current_atlas()->get_area(local_id(n));
      ASSERT_TRUE(a) << int(n);
      EXPECT_EQ(a->rooms().size(), 50U) << int(n);
    }
    cloud->shutdown();
  }
  const std::map<std::string, int> seen = opens.take();
  EXPECT_EQ(seen.size(), kAreas);
  for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name;
}

// A local area file far larger than the rest is listed from its head and
// read last: the small areas beside it show in the snapshot one by one
// while it is still being read, and it arrives whole at the end.
TEST_F(TierStackTest, AVeryLargeAreaLoadsLastAndTheOthersShowWhileItIsRead) {
  service->credential = false;
  map::AreaWithDetails big = tier_doc(local_id(9), "Underdark", 4, false);
  for (RoomNumber r = 2; r <= 9000; ++r) big.rooms.push_back(room(r, std::string(2000, 'u')));
  put_local(big);
  ASSERT_GT(fs::file_size(LocalBackend::area_path(local_root(), big.area.id)), backends::kListByHeadBytes);
  for (std::uint8_t n = 1; n <= 3; ++n) put_local(tier_doc(local_id(n), "Hut " + std::to_string(n), 1, false));

  auto session = open_session();
  auto loading = boost::asio::co_spawn(session->io.executor(), session->mapper->load_all_areas(),
                                       boost::asio::use_future);
  std::size_t most_without_big = 0;
  while (loading.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    const AtlasPtr atlas = session->mapper->get_current_atlas();
    if (!atlas->get_area(big.area.id)) most_without_big = std::max(most_without_big, atlas->areas().size());
  }
  auto loaded = loading.get();
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->areas.size(), 4U);
  EXPECT_EQ(loaded->areas.back().area_id, big.area.id) << "the largest is read last";
  EXPECT_EQ(most_without_big, 3U) << "the small areas showed before the large one was read";
  const AreaPtr underdark = session->mapper->get_current_atlas()->get_area(big.area.id);
  ASSERT_TRUE(underdark);
  EXPECT_EQ(underdark->name(), "Underdark");
  EXPECT_EQ(underdark->rooms().size(), 9000U);
}

// A disk that fills up while the session maps: files may not grow past a
// small size (as writes on a full disk fail), for as long as this lives.
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) : before_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit small = before_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FullDisk() { free_space(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  void free_space() {
    if (freed_) return;
    freed_ = true;
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, before_signal_);
  }

 private:
  rlimit before_{};
  void (*before_signal_)(int);
  bool freed_ = false;
};

// Rooms made while the disk is full are answered until the storage finds it
// cannot write them; from then on new edits are refused, the flush counts
// what was not kept, and the answered rooms wait in memory. Once space
// returns they are written and edits are taken again; a session that ends
// before says how many were lost.
TEST_F(TierStackTest, OnAFullDiskAnsweredRoomsAreHeldAndNewEditsRefusedUntilSpaceReturns) {
  service->credential = false;
  for (const bool space_returns : {true, false}) {
    SCOPED_TRACE(space_returns ? "space returns" : "the session ends first");
    const AreaId id = local_id(space_returns ? 1 : 2);
    map::AreaWithDetails d = tier_doc(id, "Cellars", 1, false);
    for (RoomNumber r = 2; r <= 400; ++r) d.rooms.push_back(room(r, std::string(1000, 'c')));
    put_local(d);
    std::vector<RoomNumber> made;
    std::size_t held = 0;
    test::LogCapture log;
    {
      auto session = open_session();
      ASSERT_TRUE(session->run(session->mapper->load_all_areas()));
      const Mapper& m = *session->mapper;
      FullDisk full(128 << 10);
      map::RoomUpdates deep = titled("Deeper");
      deep.description = std::string(1000, 'd');
      // As the script's createRoom does: refused once the storage says so.
      for (int i = 0; i < 2000 && !m.write_refusal(id); ++i) {
        made.push_back(*m.create_room(id, deep));
        m.pace_writes();
        if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(m.write_refusal(id)) << "every room of " << made.size() << " was written";
      EXPECT_FALSE(m.write_refusal(local_id(9))) << "an area elsewhere is not refused";
      const CloudStatus flushed = session->run(m.flush_writes());
      ASSERT_FALSE(flushed);
      EXPECT_NE(flushed.error().display().find("map edits could not be saved"), std::string::npos)
          << flushed.error().display();
      // The refusal can come from a write that held no answered room (the
      // fold of the journal into the file): then nothing waits in memory.
      held = session->composite->unkept_edits();
      if (space_returns) {
        full.free_space();
        ASSERT_TRUE(eventually([&] { return session->composite->unkept_edits() == 0 && !m.write_refusal(id); }));
        made.push_back(*m.create_room(id, deep));
        EXPECT_TRUE(session->run(m.flush_writes()));
      } else {
        // The store goes once its last job has run, the disk still full.
        session.reset();
        if (held > 0) {
          EXPECT_TRUE(eventually([&] { return log.text().find("could not be saved and") != std::string::npos; }));
        }
      }
    }
    auto reopened = test::run_awaitable(std::make_shared<LocalBackend>(local_root())->get_area(id));
    ASSERT_TRUE(reopened) << reopened.error().display();
    const auto has = [&](RoomNumber n) {
      return std::ranges::find(reopened->rooms, n, &map::RoomWithDetails::room_number) != reopened->rooms.end();
    };
    if (space_returns) {
      for (const RoomNumber n : made) EXPECT_TRUE(has(n)) << n;
    } else {
      // Every room lost is one the log names, and only those.
      const auto lost = static_cast<std::size_t>(std::ranges::count_if(made, [&](RoomNumber n) { return !has(n); }));
      EXPECT_EQ(lost, held);
      if (held > 0) {
        EXPECT_NE(log.text().find(fmt::format("{} map edits in", lost)), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("could not be saved and are lost"), std::string::npos);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Edits through the mapper into the local files.

map::Exit exit_of(std::uint8_t n, map::ExitDirection from) {
  map::Exit e;
  e.id = uuid_of(0xe0, n);
  e.from_direction = from;
  return e;
}

// The harbour before the edits: two rooms joined both ways, an exit to a
// place not mapped yet, a stub, two labels and two shapes.
map::AreaWithDetails harbour() {
  map::AreaWithDetails d = tier_doc(local_id(1), "Harbour", 1, false);
  d.rooms.clear();
  map::RoomWithDetails square = room(1, "Square");
  map::Exit east = exit_of(1, map::ExitDirection::East);
  east.to_area_id = local_id(1);
  east.to_room_number = 2;
  east.to_direction = map::ExitDirection::West;
  map::Exit stub = exit_of(3, map::ExitDirection::South);
  square.exits = {east, stub};
  map::RoomWithDetails dock = room(2, "Dock");
  dock.x = 2.0F;
  map::Exit west = exit_of(2, map::ExitDirection::West);
  west.to_area_id = local_id(1);
  west.to_room_number = 1;
  west.to_direction = map::ExitDirection::East;
  map::Exit road = exit_of(4, map::ExitDirection::North);
  road.to_unknown = true;
  road.to_area_token = "north-road";
  dock.exits = {west, road};
  d.rooms = {square, dock};
  for (std::uint8_t n : {1, 2}) {
    map::Label label;
    label.id = uuid_of(0x1a, n);
    label.text = "Label " + std::to_string(n);
    label.width = 4.0F;
    label.height = 1.0F;
    d.labels.push_back(label);
    map::Shape shape;
    shape.id = uuid_of(0x5a, n);
    shape.width = 6.0F;
    shape.height = 3.0F;
    d.shapes.push_back(shape);
  }
  return d;
}

map::RoomUpdates placed(std::string title, float x, float y, std::int32_t level = 0) {
  map::RoomUpdates u = titled(std::move(title));
  u.x = x;
  u.y = y;
  u.level = level;
  return u;
}

TEST_F(TierStackTest, ThirtyEditsAndTheFailedOnesLeaveTheGoldenFileAtRevisionThirtyOne) {
  service->credential = false;
  put_local(harbour());
  const AreaId id = local_id(1);
  const AreaId elsewhere = local_id(9);
  const auto at = [&](RoomNumber n) { return RoomKey{id, n}; };
  {
    auto session = open_session();
    ASSERT_TRUE(session->run(session->mapper->load_all_areas()));
    const Mapper& m = *session->mapper;
    int failures = 0;
    const auto fail = [&](auto&& edit) {
      edit();
      ++failures;
    };

    m.upsert_room(at(3), placed("Quay", 4, 0));
    m.upsert_room(at(4), placed("Warehouse", 4, 2));
    fail([&] { m.add_room_tag(at(99), "ghost"); });
    map::RoomUpdates described;
    described.description = "Gulls circle overhead.";
    m.upsert_room(at(1), described);
    map::RoomUpdates painted;
    painted.color = "#336699";
    m.upsert_room(at(2), painted);
    m.upsert_rooms(id, {{5, placed("Pier end", 6, 0)}, {6, placed("Boathouse", 6, 2)}});
    m.add_room_tag(at(1), "dock");
    m.add_room_tag(at(3), "  Market ");
    fail([&] { m.update_exit(at(1), uuid_of(0xee), map::ExitUpdates{}); });
    m.remove_room_tag(at(1), "dock");
    m.add_room_tag(at(1), "harbour");
    m.set_room_property(at(3), "owner", "Guild");
    m.set_room_property(at(3), "owner", "Crown");
    fail([&] { m.set_room_property(at(98), "owner", "Nobody"); });
    m.rename_area(id, "Old Harbour");
    m.set_area_property(id, "climate", "wet");
    map::ExitUpdates boarding;
    boarding.weight = 2.5F;
    boarding.command = "board";
    m.update_exit(at(1), uuid_of(0xe0, 1), boarding);
    // The road is mapped now: it leads into another area, and what stood
    // for the unknown place goes.
    map::ExitUpdates mapped;
    mapped.to_area_id = elsewhere;
    mapped.to_room_number = 9;
    m.update_exit(at(2), uuid_of(0xe0, 4), mapped);
    map::LabelUpdates renamed;
    renamed.text = "Harbour master";
    m.update_label(id, uuid_of(0x1a, 1), renamed);
    fail([&] { m.update_label(id, uuid_of(0x1a, 9), renamed); });
    map::ShapeUpdates filled;
    filled.background_color = "#223344";
    m.update_shape(id, uuid_of(0x5a, 1), filled);
    m.delete_room(at(6));
    m.upsert_room(at(7), placed("Lighthouse", 8, 0, 1));
    m.delete_exit(at(1), uuid_of(0xe0, 3));
    m.upsert_room(at(3), placed("Quay", 6, 0));
    fail([&] { m.update_shape(id, uuid_of(0x5a, 9), filled); });
    map::RoomUpdates hidden;
    hidden.is_secret = true;
    m.upsert_room(at(4), hidden);
    m.set_area_property(id, "climate", "stormy");
    m.delete_label(id, uuid_of(0x1a, 2));
    map::RoomUpdates pier;
    pier.description = "Planks over the water.";
    m.upsert_room(at(5), pier);
    m.add_room_tag(at(7), "light");
    map::RoomUpdates lamp;
    lamp.color = "#ffcc00";
    m.upsert_room(at(7), lamp);
    m.delete_shape(id, uuid_of(0x5a, 2));
    m.upsert_room(at(2), titled("Fish market"));

    ASSERT_TRUE(session->drained());
    EXPECT_EQ(m.stats().succeeded.load(), 30U);
    EXPECT_EQ(m.stats().failed.load(), static_cast<std::uint64_t>(failures));
  }
  const fs::path file = LocalBackend::area_path(local_root(), id);
  EXPECT_EQ(read_text_file(file), read_text_file(fs::path(KORVEL_FIXTURES_DIR) / "map_store" / "harbour_edited.json"));
  auto reopened = std::make_shared<LocalBackend>(local_root());
  auto area = test::run_awaitable(reopened->get_area(id));
  ASSERT_TRUE(area) << area.error().display();
  EXPECT_EQ(area->area.rev, 31);
}

// An auto-mapper's burst: rooms and their exits sent one after the other,
// never awaited, and the session closed at once. The file holds every room
// and every exit the mapper answered, and reads back whole.
TEST_F(TierStackTest, ABurstOfEditsClosedAtOnceLeavesEveryRoomAndExitInTheFile) {
  service->credential = false;
  constexpr RoomNumber kRooms = 300;
  AreaId id;
  // Per room, the room each exit leads to and the exit's answer.
  std::map<RoomNumber, std::vector<std::pair<RoomNumber, std::future<CloudResult<Uuid>>>>> exits;
  {
    auto session = open_session();
    auto made = session->run(session->mapper->create_area("Trail"));
    ASSERT_TRUE(made) << made.error().display();
    id = *made;
    ASSERT_TRUE(session->composite->local_area_ids().contains(id));
    const Mapper& m = *session->mapper;
    for (RoomNumber n = 1; n <= kRooms; ++n) {
      m.upsert_room(RoomKey{id, n}, placed("Trail " + std::to_string(n), static_cast<float>(n), 0));
      for (const RoomNumber to : {n - 1, n + 1}) {
        if (to < 1 || to > kRooms) continue;
        map::ExitArgs args;
        args.from_direction = to < n ? map::ExitDirection::West : map::ExitDirection::East;
        args.to_area_id = id;
        args.to_room_number = to;
        exits[n].emplace_back(to, boost::asio::co_spawn(session->io.executor(), m.create_exit(RoomKey{id, n}, args),
                                                        boost::asio::use_future));
      }
    }
  }
  // The closed store folds its journal into the file on its own thread.
  const fs::path file = LocalBackend::area_path(local_root(), id);
  const std::int64_t every_edit = 1 + kRooms + 2 * (kRooms - 1);
  auto stored = map::read_json_text<map::AreaWithDetails>(read_text_file(file));
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       (!stored || stored->area.rev != every_edit) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stored = map::read_json_text<map::AreaWithDetails>(read_text_file(file));
  }
  ASSERT_TRUE(stored) << stored.error().full();
  EXPECT_EQ(stored->area.rev, every_edit);
  ASSERT_EQ(stored->rooms.size(), static_cast<std::size_t>(kRooms));
  for (const map::RoomWithDetails& r : stored->rooms) {
    SCOPED_TRACE(r.room_number);
    EXPECT_EQ(r.title, "Trail " + std::to_string(r.room_number));
    EXPECT_EQ(r.x, static_cast<float>(r.room_number));
    auto& sent = exits[r.room_number];
    ASSERT_EQ(r.exits.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const CloudResult<Uuid> answer = sent[i].second.get();
      ASSERT_TRUE(answer) << answer.error().display();
      EXPECT_EQ(r.exits[i].id, *answer);
      EXPECT_EQ(r.exits[i].to_room_number, sent[i].first);
    }
  }
  EXPECT_EQ(*test::run_awaitable(std::make_shared<LocalBackend>(local_root())->get_area(id)), *stored);
}

// ---------------------------------------------------------------------------
// All three tiers under one mapper.

TEST_F(TierStackTest, ASecondSessionOfTheServerReadsTheCloudAreaFromTheDiskCache) {
  const map::AreaWithDetails cloud_area = tier_doc(area_id(1), "Cloud keep", 4, true);
  const map::AreaWithDetails local_area = tier_doc(local_id(2), "Local cellar", 2, false);
  service->put_area(cloud_area);
  put_local(local_area);
  const auto sources = [](const LoadMapsSummary& summary) {
    std::map<std::string, AreaSource> out;
    for (const AreaLoadStat& a : summary.areas) out[a.name] = static_cast<AreaSource>(a.source);
    return out;
  };

  auto first = open_session();
  auto scratch = first->run(first->mapper->create_area_ephemeral("Scratch"));
  ASSERT_TRUE(scratch) << scratch.error().display();
  auto loaded = first->run(first->mapper->load_all_areas());
  ASSERT_TRUE(loaded) << loaded.error().display();
  // The session's first sync pass may fetch the area alongside the load. When
  // it gets there first, the load takes the pass's copy from memory, which
  // counts as the cache's; either way the area came from the service.
  const AreaSource first_source = sources(*loaded)["Cloud keep"];
  EXPECT_TRUE(first_source == AreaSource::Remote || first_source == AreaSource::Cache)
      << static_cast<int>(first_source);
  ASSERT_TRUE(first->synced_once());
  const std::size_t downloads = service->count("get_area");
  EXPECT_GE(downloads, 1U);
  const AtlasPtr atlas = first->mapper->get_current_atlas();
  EXPECT_EQ(atlas->areas().size(), 3U);
  EXPECT_TRUE(first->mapper->is_ephemeral(*scratch));

  auto second = open_session();
  auto again = second->run(second->mapper->load_all_areas());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(sources(*again)["Cloud keep"], AreaSource::Cache);
  ASSERT_TRUE(second->synced_once());
  EXPECT_EQ(service->count("get_area"), downloads) << "the second session downloads nothing";
  EXPECT_EQ(second->mapper->get_current_atlas()->get_area(area_id(1))->name(), "Cloud keep");
  EXPECT_EQ(second->mapper->get_current_atlas()->get_area(local_id(2))->name(), "Local cellar");
  EXPECT_FALSE(second->mapper->get_current_atlas()->get_area(*scratch)) << "session-only areas stay in their session";
}

// Were the signed-out listing taken for the local and session-only rows
// alone, the pass would drop every cloud area and purge its cached copy.
TEST_F(TierStackTest, ASignedOutServiceLeavesEveryAreaAndTheStatusSignedOut) {
  service->put_area(tier_doc(area_id(1), "Cloud keep", 4, true));
  put_local(tier_doc(local_id(2), "Local cellar", 2, false));
  auto session = open_session();
  ASSERT_TRUE(session->run(session->mapper->load_all_areas()));
  ASSERT_TRUE(session->synced_once());
  const std::vector<fs::path> cached_files = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(cache_root())) {
      if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
  }();
  ASSERT_EQ(cached_files.size(), 1U);

  service->fail("sync_state", CloudError::NotSignedIn{"session expired"});
  session->mapper->wake_sync();
  ASSERT_TRUE(eventually([&] { return session->mapper->sync_status()->state == SyncState::SignedOut; }));
  EXPECT_EQ(session->mapper->sync_status()->message, "Not signed in: session expired");
  const AtlasPtr atlas = session->mapper->get_current_atlas();
  EXPECT_TRUE(atlas->get_area(area_id(1)));
  EXPECT_TRUE(atlas->get_area(local_id(2)));
  EXPECT_TRUE(fs::exists(cached_files[0]));
}

// A valid area whose records would cost far more memory than its file is
// refused while the session's load reads it: the load goes on with the
// others and its summary, which the session shows, names the file and the
// limit; the file stays as it was.
TEST_F(TierStackTest, AnAreaCostingFarMoreThanItsFileIsNamedInTheLoadAndTheRestLoad) {
  service->credential = false;
  put_local(tier_doc(local_id(1), "Harbour", 1, false));
  std::string text = *map::write_json(tier_doc(local_id(2), "Heavy", 1, false), map::JsonLayout::Compact);
  std::string list;
  for (int i = 0; i < 1'000'000; ++i) list += i > 0 ? ",[\"\",\"\"]" : "[\"\",\"\"]";
  const std::string opening = "\"properties\":[";
  text.insert(text.find(opening) + opening.size(), list);
  const fs::path heavy = LocalBackend::area_path(local_root(), local_id(2));
  write_text_file(heavy, text);

  auto session = open_session();
  auto loaded = session->run(session->mapper->load_all_areas());
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->areas.size(), 1U);
  EXPECT_EQ(loaded->areas[0].area_id, local_id(1));
  ASSERT_EQ(loaded->file_notes.size(), 1U);
  EXPECT_EQ(loaded->file_notes[0].path, display_path(heavy));
  EXPECT_EQ(loaded->file_notes[0].merged, 0U);
  const std::uint64_t limit = map::kAreaCostPerTextByte * text.size() + map::kAreaCostFloor;
  const std::string why = "the records would take more than " + std::to_string(limit >> 20) +
                          " MiB of memory (an area may take 6 times its text and 64 MiB)";
  EXPECT_NE(loaded->file_notes[0].text.find(why), std::string::npos) << loaded->file_notes[0].text;
  EXPECT_FALSE(session->mapper->get_current_atlas()->get_area(local_id(2)));
  EXPECT_EQ(read_text_file(heavy), text);
}

}  // namespace
}  // namespace korvel::mapper
