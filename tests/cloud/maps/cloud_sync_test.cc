// Sessions over the loopback cloud service: the cloud back-end behind the
// cached tier and the routing back-end, with a mapper and its sync engine,
// as a session builds them.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/uuid_text.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "support/cloud_map_service.h"
#include "support/eventually.h"

namespace korvel::cloud::maps {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const boost::uuids::uuid kViewer = map::parse_uuid_text("5e55105e-0000-4000-8000-00000000000a").value();

using korvel::test::eventually;

// One session's map stack over the service.
class Session {
 public:
  // Wires the stack from the inside out: the cached tier wraps the cloud back-end, the composite
  // joins it with the ephemeral and local ones, and the mapper gets the I/O thread's executor.
  // Members are initialized in declaration order, so cloud, cached, io and mapper must stay
  // declared in that order.
  Session(const test::CloudMapService& service, const fs::path& maps, const fs::path& local,
          const api::CredentialSource& credentials)
      : cloud(std::make_shared<CloudMapper>(service.base_url(), credentials)),
        cached(std::make_shared<backends::cached::CachedBackend>(cloud, maps)),
        io(std::make_unique<sync::IoThread>()),
        mapper(mapper::Mapper::create(std::make_shared<backends::CompositeBackend>(
                                          std::make_shared<backends::EphemeralBackend>(),
                                          backends::LocalBackend::shared_for(local), cached),
                                      maps, io->executor())) {}
  // The back-end is shut down while the I/O thread still exists, then the mapper goes before the
  // thread whose executor it was given. Relying on member destruction alone would drop the
  // shutdown step.
  ~Session() {
    cloud->shutdown();
    mapper.reset();
    io.reset();
  }

  // Starts the coroutine on the I/O executor and blocks the caller on its future, so call it from
  // the test's thread: work on that executor could end up waiting for itself. An exception thrown
  // in the coroutine comes out of get().
  template <class T>
  T run(boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(io->executor(), std::move(operation), boost::asio::use_future).get();
  }

  void load() {
    auto loaded = run(mapper->load_all_areas());
    ASSERT_TRUE(loaded) << loaded.error().display();
  }

  // One more sync pass over the answer of a /sync request, to its end.
  ::testing::AssertionResult tick(const test::CloudMapService& service) {
    // A pass already under way may have asked for /sync before the change under test, so it has to
    // end before the count is taken.
    if (!eventually([&] { return mapper->sync_status()->state != mapper::SyncState::Syncing; })) {
      return ::testing::AssertionFailure() << "a pass never ended";
    }
    const std::size_t asked = service.count("GET", "/sync");
    mapper->wake_sync();
    // Both conditions are needed. Right after wake_sync() the status can still read Idle from the
    // previous pass, and the count can rise while the new pass is still working. With 2 requests
    // counted before, success needs a third and a state other than Syncing. How the pass ended is
    // left to the caller, since Offline or Outdated satisfy this as well as Idle.
    if (!eventually([&] {
          return service.count("GET", "/sync") > asked && mapper->sync_status()->state != mapper::SyncState::Syncing;
        })) {
      return ::testing::AssertionFailure() << "no pass listed the service's rows";
    }
    return ::testing::AssertionSuccess();
  }

  mapper::AreaPtr area(const map::AreaId& id) const { return mapper->get_current_atlas()->get_area(id); }

  std::shared_ptr<CloudMapper> cloud;
  std::shared_ptr<backends::cached::CachedBackend> cached;
  std::unique_ptr<sync::IoThread> io;
  std::optional<mapper::Mapper> mapper;
};

class CloudSync : public ::testing::Test {
 protected:
  // Both sessions are closed before the folder goes, so neither is left writing into it. The error
  // code keeps a failed removal from throwing out of the destructor.
  ~CloudSync() override {
    second.reset();
    first.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  // The sessions share the cache folder, the local folder and the credentials. Areas added to the
  // service beforehand are there after load(); a later change on the service needs a tick to be
  // seen.
  void open_both() {
    first.emplace(service, home / "maps", home / "local", credentials);
    second.emplace(service, home / "maps", home / "local", credentials);
    first->load();
    second->load();
  }

  // Matches by id prefix, so copies of other revisions or access show up too. A folder that cannot
  // be opened gives an empty list through ec, so an empty result points to a purge only if a copy
  // was seen before.
  std::vector<std::string> cached_files(const Session& session, const map::AreaId& id) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(session.cached->viewer_dir(), ec)) {
      const std::string name = entry.path().filename().string();
      // Both sessions cache into one folder: the other one may be midway
      // through an atomic write, whose temporary is not a cached copy.
      if (name.ends_with(".tmp")) continue;
      if (name.starts_with(id.to_string())) names.push_back(name);
    }
    return names;
  }

  // The other session syncs the same folder on its own passes, and may for a
  // moment write or purge a copy of what it last fetched; both settle on the
  // service's latest.
  ::testing::AssertionResult cached_files_become(const Session& session, const map::AreaId& id,
                                                 const std::vector<std::string>& expected) const {
    // Declared outside the lambda so that the failure message can show the last listing. It is
    // sorted because directory order is unspecified; a longer expected list has to be sorted as
    // well.
    std::vector<std::string> seen;
    if (eventually([&] {
          seen = cached_files(session, id);
          std::ranges::sort(seen);
          return seen == expected;
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "cached files: " << ::testing::PrintToString(seen);
  }

  // The name carries the revision and the access fingerprint, so a change of either gives a new
  // file. Revision 2 of an area is its id, then "-2-", then the fingerprint and ".json".
  static std::string file_name(const map::AreaId& id, std::int64_t rev, const map::AreaAccess& access) {
    return id.to_string() + "-" + std::to_string(rev) + "-" + access.fingerprint() + ".json";
  }

  fs::path home = fs::temp_directory_path() / ("korvel-cloud-sync-" + std::to_string(std::random_device{}()));
  test::CloudMapService service{"tok", kViewer};
  api::CredentialSource credentials{api::Credential{api::CredentialKind::Session, "tok"}};
  std::optional<Session> first;
  std::optional<Session> second;
};

TEST_F(CloudSync, AreaCreatedInOneSessionAppearsInAnotherAfterATick) {
  open_both();
  auto made = first->run(first->mapper->create_area("Cellar"));
  ASSERT_TRUE(made) << made.error().display();
  ASSERT_TRUE(service.area(*made).has_value());  // it went to the service, not the local files
  EXPECT_EQ(second->area(*made), nullptr);

  ASSERT_TRUE(second->tick(service));
  // The pass publishes what it fetched as it ends.
  ASSERT_TRUE(eventually([&] { return second->area(*made) != nullptr; }));
  const mapper::AreaPtr seen = second->area(*made);
  EXPECT_EQ(seen->name(), "Cellar");
}

TEST_F(CloudSync, ChangeOnTheServiceIsFetchedAgain) {
  const map::AreaId hall = service.add_area("Hall");
  open_both();
  ASSERT_NE(second->area(hall), nullptr);
  ASSERT_TRUE(second->tick(service));
  // Baseline taken after a full pass, so fetches made while loading are not mistaken for the one
  // the change causes.
  const std::size_t fetched = service.count("GET", "/areas/" + hall.to_string());

  service.change_area(hall, [](map::AreaWithDetails& area) {
    map::RoomWithDetails room;
    room.room_number = 7;
    room.title = "Gallery";
    area.rooms.push_back(room);
  });
  ASSERT_TRUE(second->tick(service));
  // Greater than, not exactly one more: the first session uses the same service and may fetch the
  // area too.
  EXPECT_GT(service.count("GET", "/areas/" + hall.to_string()), fetched);
  const mapper::AreaPtr now = second->area(hall);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->rev(), 2);
  ASSERT_NE(now->get_room(7), nullptr);
  EXPECT_EQ(now->get_room(7)->title, "Gallery");
  EXPECT_TRUE(cached_files_become(*second, hall, {file_name(hall, 2, *service.area(hall)->area.access)}));
}

TEST_F(CloudSync, FingerprintChangePurgesTheCachedCopy) {
  const map::AreaId hall = service.add_area("Hall");
  open_both();
  ASSERT_TRUE(second->tick(service));
  const map::AreaAccess owner = *service.area(hall)->area.access;
  // Shows that the old copy exists; without this the later check could pass with nothing ever
  // purged.
  ASSERT_TRUE(cached_files_become(*second, hall, {file_name(hall, 1, owner)}));
  const std::size_t fetched = service.count("GET", "/areas/" + hall.to_string());

  map::AreaAccess reader;
  reader.include_secrets = true;
  // Changes the access and leaves the revision at 1, so a cache that compared revisions alone
  // would keep the old copy.
  service.set_access(hall, reader);
  ASSERT_TRUE(second->tick(service));
  // Same revision, other access: fetched again, the old copy gone.
  EXPECT_GT(service.count("GET", "/areas/" + hall.to_string()), fetched);
  EXPECT_TRUE(cached_files_become(*second, hall, {file_name(hall, 1, reader)}));
  const mapper::AreaPtr now = second->area(hall);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->meta().access, reader);
}

TEST_F(CloudSync, DeletionOnTheServiceDropsTheArea) {
  const map::AreaId hall = service.add_area("Hall");
  // The control area: a pass that dropped everything would satisfy the checks on hall but fail
  // those on keep.
  const map::AreaId keep = service.add_area("Keep");
  open_both();
  ASSERT_TRUE(second->tick(service));
  ASSERT_NE(second->area(hall), nullptr);

  service.remove_area(hall);
  ASSERT_TRUE(second->tick(service));
  EXPECT_EQ(second->area(hall), nullptr);
  EXPECT_NE(second->area(keep), nullptr);
  // An empty expectation would also hold for a folder that cannot be opened; the check on keep's
  // copy below rules that out.
  EXPECT_TRUE(cached_files_become(*second, hall, {}));
  EXPECT_FALSE(cached_files(*second, keep).empty());
}

TEST_F(CloudSync, WithTheServiceDownReadsComeFromTheCacheAndTheStatusSaysSo) {
  const map::AreaId hall = service.add_area("Hall");
  service.change_area(hall, [](map::AreaWithDetails& area) { area.rooms.emplace_back().room_number = 1; });
  open_both();
  ASSERT_TRUE(second->tick(service));
  ASSERT_FALSE(cached_files(*second, hall).empty());

  service.stop();
  // tick() does not fit here: it waits for the service to count another /sync request, and the
  // service is stopped.
  second->mapper->wake_sync();
  ASSERT_TRUE(eventually([&] { return second->mapper->sync_status()->state == mapper::SyncState::Offline; }));
  EXPECT_THAT(second->mapper->sync_status()->message.value_or(""), HasSubstr("Network error: "));
  // The snapshot keeps the area, and the tier still answers for it.
  ASSERT_NE(second->area(hall), nullptr);
  // Asks the cached tier directly, past the mapper's snapshot, so this shows that the copy itself
  // can still be served.
  auto read = second->run(second->cached->get_area(hall));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->area.rev, 2);
  EXPECT_EQ(second->cached->last_area_source(hall), backends::AreaSource::Cache);
}

TEST_F(CloudSync, ServiceFaultsFailThePassWithoutLosingAreas) {
  const map::AreaId hall = service.add_area("Hall");
  open_both();
  ASSERT_TRUE(second->tick(service));
  struct Case {
    std::string name;
    test::HttpReply reply;
    mapper::SyncState state;
  };
  // Faults that leave no usable answer end Offline, while valid JSON with a malformed row ends
  // Idle and still has to leave a message. Status 426 has a state of its own.
  const std::vector<Case> cases = {
      {"server error", test::HttpReply::json(500, R"({"error":"boom"})"), mapper::SyncState::Offline},
      {"malformed rows", test::HttpReply::json(200, R"({"data":[{"area_id":3}]})"), mapper::SyncState::Idle},
      {"not JSON", test::HttpReply::text(200, "<html>"), mapper::SyncState::Offline},
      {"outdated client", test::HttpReply::json(426, ""), mapper::SyncState::Outdated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.fail("GET", "/sync", c.reply);
    // Succeeds only if the faulted answer counts as a request too. It says nothing about the
    // outcome, which the next lines check.
    ASSERT_TRUE(second->tick(service));
    EXPECT_EQ(second->mapper->sync_status()->state, c.state);
    EXPECT_TRUE(second->mapper->sync_status()->message.has_value());
    EXPECT_NE(second->area(hall), nullptr);
    service.clear_faults();
  }
  ASSERT_TRUE(second->tick(service));
  EXPECT_EQ(second->mapper->sync_status()->state, mapper::SyncState::Idle);
  EXPECT_NE(second->area(hall), nullptr);
}

}  // namespace
}  // namespace korvel::cloud::maps
