// What opening a session reads from a real home directory and builds from
// it: the buffer limit, the caption, the link-trust fallback, the cleaned map
// cache, the map stack with the exclusions it starts with, and the widget
// registry the runtime resets.

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backends/area_journal.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/map/uuid_text.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/run_awaitable.h"
#include "core/config/edits.h"
#include "core/config/map_scopes.h"
#include "core/config/memory_credential_store.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "support/cloud_map_service.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "ui/sessions/open_sessions.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::korvel_window {
namespace {

// Starts the session's map load and waits for its answer.
runtime::MapLoadOutcome load_now(const runtime::MapLoader& load) {
  auto answer = std::make_shared<std::promise<runtime::MapLoadOutcome>>();
  std::future<runtime::MapLoadOutcome> answered = answer->get_future();
  load([answer](runtime::MapLoadOutcome loaded) { answer->set_value(std::move(loaded)); });
  return answered.get();
}

using ::testing::HasSubstr;
using backends::CompositeBackend;
using sessions::SessionMapper;

const map::AreaId kDisabled{{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}};
const map::AreaId kAlsoDisabled{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}};
const map::AtlasId kElsewhere{{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}}};
const map::AtlasId kHere{{{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}}};
const map::AtlasId kUnscoped{{{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}}};

class SessionOpeningTest : public korvel::test::TempHome {
 protected:
  // Opening reads the session token; no test here reaches the real store.
  void SetUp() override {
    TempHome::SetUp();
    config::set_credential_store(store);
  }
  void TearDown() override {
    config::set_credential_store(nullptr);
    TempHome::TearDown();
  }

  sessions::ManagedSession open(bool connect = true) {
    return make_managed_session(7, korvel_home(), "mud", "hero", connect,
                                read_session_files(korvel_home(), "mud", "hero"));
  }
  static std::shared_ptr<SessionMapper> mapper_of(const sessions::ManagedSession& s) {
    return std::dynamic_pointer_cast<SessionMapper>(s.mapper);
  }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
};

TEST_F(SessionOpeningTest, BufferLimitCaptionAndLinkTrustComeFromTheFiles) {
  struct Case {
    std::string name;
    std::uint64_t scrollback;
    bool profile;
    bool server;
    std::uint64_t limit;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"all files present", 500, true, true, 500, "the bold"},
      {"a scrollback of 0 means 100000 lines", 0, true, true, 100000, "the bold"},
      {"a missing profile opens with an empty caption", 2000, false, true, 2000, ""},
      {"a missing server opens with nothing trusted", 2000, true, false, 2000, "the bold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home());
    std::filesystem::create_directories(home());
    config::Settings settings;
    settings.scrollback_length = c.scrollback;
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
    ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {"wiki.example"}, true}));
    if (c.profile) {
      ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"the bold", ""}));
    }
    if (!c.server) std::filesystem::remove(home() / "mud" / "server.json");

    korvel::test::LogCapture log;
    sessions::ManagedSession s = open(false);
    EXPECT_EQ(s.main_buffer->max_lines(), c.limit);
    EXPECT_EQ(*s.params->subtext, c.caption);
    EXPECT_EQ(s.session_id, 7u);
    EXPECT_FALSE(s.want_connected);
    EXPECT_EQ(s.server_config_from_file, c.server);
    if (c.server) {
      EXPECT_EQ(s.server_config->trusted_link_hosts, std::vector<std::string>{"wiki.example"});
      EXPECT_TRUE(s.server_config->trust_all_links);
    } else {
      EXPECT_THAT(log.text(), HasSubstr("Failed to load server config for 'mud': "));
      EXPECT_EQ(s.server_config->host, "");
      EXPECT_EQ(s.server_config->port, 1);
      EXPECT_TRUE(s.server_config->trusted_link_hosts.empty());
      EXPECT_FALSE(s.server_config->trust_all_links);
    }
  }
}

// Only JSON files lying directly in the map cache are left over from the old
// layout; anything else there, or below it, is the cache's own.
TEST_F(SessionOpeningTest, OpeningCleansOnlyLegacyJsonFilesFromTheMapCache) {
  const auto maps = home() / "maps";
  for (const char* name : {"a.json", "B.JSON", ".json", "notes.txt", "x.json/inner.json", "area/1.json"}) {
    korvel::test::write_text_file(maps / name, "{}");
  }
  (void)open();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(maps)) {
    if (entry.is_regular_file()) left.push_back(std::filesystem::relative(entry.path(), maps).string());
  }
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{".json", "area/1.json", "notes.txt", "x.json/inner.json"}));
}

// The map object is a real mapper standing on the session-only, local and
// cached cloud tiers, and starts with the areas the settings disable and the
// atlases the map scopes keep from this server. Its sync engine's first
// pass reconciles the local tiers without error: with no cloud credential
// the cloud tier is never asked.
TEST_F(SessionOpeningTest, TheMapStackStartsWithTheDisabledAreasAndTheScopesExclusions) {
  config::Settings settings;
  settings.disabled_map_areas = {kDisabled.value, kAlsoDisabled.value};
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  config::MapScopes scopes;
  scopes.set_atlas_entry(kElsewhere, "other-mud", true);
  scopes.set_atlas_entry(kHere, "mud", true);
  scopes.set_atlas_entry(kHere, "other-mud", true);
  ASSERT_TRUE(scopes.save(korvel_home()));
  (void)kUnscoped;

  sessions::ManagedSession s = open();
  const auto mapper = mapper_of(s);
  ASSERT_NE(mapper, nullptr) << "every session has its map object";
  EXPECT_EQ(mapper->disabled_areas(), (config::AreaIdSet{kDisabled, kAlsoDisabled}));
  EXPECT_EQ(mapper->excluded_atlases(), config::AtlasIdSet{kElsewhere});
  EXPECT_TRUE(mapper->excluded_areas().empty());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!mapper->mapper().sync_status()->time && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(mapper->mapper().sync_status()->time) << "a sync pass succeeded";
  EXPECT_EQ(mapper->sync_status(), "");
  EXPECT_EQ(mapper->cache_root(), home() / "maps");

  const auto stack = std::dynamic_pointer_cast<CompositeBackend>(mapper->backend());
  ASSERT_NE(stack, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<backends::EphemeralBackend>(stack->ephemeral_backend()), nullptr);
  const auto local = std::dynamic_pointer_cast<backends::LocalBackend>(stack->local_backend());
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->root(), home() / "mud" / "local");
  const auto cloud = std::dynamic_pointer_cast<backends::cached::CachedBackend>(stack->cloud_backend());
  ASSERT_NE(cloud, nullptr);
  EXPECT_EQ(cloud->cache_root(), home() / "maps");
  // Signed out, the cloud tier waits on the credential a sign-in fills.
  EXPECT_NE(std::dynamic_pointer_cast<cloud::maps::CloudMapper>(cloud->inner()), nullptr);
  EXPECT_FALSE(cloud->has_credential());
  EXPECT_TRUE(stack->supports_sync()) << "the cached cloud tier reconciles";
  EXPECT_TRUE(stack->local_area_ids().empty());
  auto listed = korvel::test::run_awaitable(stack->list_areas());
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(std::filesystem::is_directory(home() / "mud" / "local"));

  // No disabled areas and no scopes leave both sets empty.
  ASSERT_TRUE(config::save_settings(korvel_home(), config::Settings{}));
  std::filesystem::remove(home() / "map-scopes.json");
  const auto plain = mapper_of(open());
  EXPECT_TRUE(plain->disabled_areas().empty());
  EXPECT_TRUE(plain->excluded_atlases().empty());
}

// A map made in a session is a local file of the server, which the next
// session loads (its runtime's loader); two sessions of one server share
// the local store, so neither writes over the other's edits.
TEST_F(SessionOpeningTest, MapsMadeInASessionAreFilesTheNextSessionLoads) {
  map::AreaId made;
  {
    sessions::ManagedSession first = open(false);
    sessions::ManagedSession second = open(false);
    const auto a = mapper_of(first);
    const auto b = mapper_of(second);
    const auto stack = [](const std::shared_ptr<SessionMapper>& m) {
      return std::dynamic_pointer_cast<CompositeBackend>(m->backend());
    };
    EXPECT_EQ(stack(a)->local_backend(), stack(b)->local_backend());
    auto created = korvel::test::run_awaitable(a->mapper().create_area("Harbour"));
    ASSERT_TRUE(created) << created.error().display();
    made = *created;
    EXPECT_TRUE(std::filesystem::is_regular_file(home() / "mud" / "local" / "areas" / (made.to_string() + ".json")));
    EXPECT_TRUE(stack(a)->local_area_ids().contains(made));
  }
  sessions::ManagedSession again = open(false);
  ASSERT_TRUE(again.params->load_maps);
  auto loaded = load_now(again.params->load_maps);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->areas.size(), 1U);
  EXPECT_EQ(loaded->areas[0].name, "Harbour");
  EXPECT_EQ(loaded->areas[0].area_id, made);
  EXPECT_NE(mapper_of(again)->mapper().get_current_atlas()->get_area(made), nullptr);
}

// An edit the local files cannot keep is counted failed, not done, and the
// session's map status says so until an edit of that area is kept again;
// the runtime is handed the same watch, and an unreadable area file is
// named in the load's report.
TEST_F(SessionOpeningTest, AFailedWriteOfTheLocalMapsShowsInTheSessionsMapStatus) {
  korvel::test::write_text_file(home() / "mud" / "local" / "areas" / "torn.json", "{\"area\": {");
  {
    sessions::ManagedSession s = open(false);
    const auto mapper = mapper_of(s);
    auto created = korvel::test::run_awaitable(mapper->mapper().create_area("Harbour"));
    ASSERT_TRUE(created) << created.error().display();
    const std::filesystem::path file = home() / "mud" / "local" / "areas" / (created->to_string() + ".json");
    // Neither the journal nor the file can be written.
    std::filesystem::create_directories(backends::AreaJournal::live_path(file));
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    ASSERT_TRUE(s.params->map_write_problem);
    EXPECT_FALSE(s.params->map_write_problem());
    const auto done = [&] {
      const auto& stats = mapper->mapper().stats();
      return stats.succeeded.load() + stats.failed.load();
    };
    const auto settle = [&](std::uint64_t n) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (done() < n && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    const std::uint64_t before = done();
    const std::uint64_t failed = mapper->mapper().stats().failed.load();
    mapper->mapper().upsert_room(map::RoomKey{*created, 1}, map::RoomUpdates{});
    settle(before + 1);
    EXPECT_EQ(mapper->mapper().stats().failed.load(), failed + 1);
    EXPECT_THAT(mapper->sync_status(), ::testing::StartsWith("Map changes could not be saved: failed to write local map"));
    ASSERT_TRUE(s.params->map_write_problem());

    std::filesystem::remove(backends::AreaJournal::live_path(file));
    std::filesystem::remove(file);
    mapper->mapper().upsert_room(map::RoomKey{*created, 1}, map::RoomUpdates{});
    settle(before + 2);
    EXPECT_EQ(mapper->mapper().stats().failed.load(), failed + 1);
    EXPECT_EQ(mapper->sync_status(), "");
    EXPECT_FALSE(s.params->map_write_problem());
  }

  sessions::ManagedSession again = open(false);
  auto loaded = load_now(again.params->load_maps);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->file_notes.size(), 1U);
  EXPECT_EQ(loaded->file_notes[0].path, (home() / "mud" / "local" / "areas" / "torn.json").string());
  EXPECT_EQ(loaded->areas.size(), 1U);
}

// Signed in (a stored session token), the cached tier stands on the cloud
// back-end of the settings' service: new maps go there, not to the files.
TEST_F(SessionOpeningTest, AStoredTokenPutsTheCloudBackEndUnderTheCachedTier) {
  korvel::test::CloudMapService service("tok", map::parse_uuid_text("5e55105e-0000-4000-8000-00000000000b").value());
  config::Settings settings;
  settings.api_base_url = service.base_url() + "/";
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::store_session_token(korvel_home(), "tok", settings.fallback_scramble_phrase));

  map::AreaId made;
  {
    sessions::ManagedSession s = open(false);
    const auto stack = std::dynamic_pointer_cast<CompositeBackend>(mapper_of(s)->backend());
    const auto cached = std::dynamic_pointer_cast<backends::cached::CachedBackend>(stack->cloud_backend());
    ASSERT_NE(cached, nullptr);
    const auto cloud = std::dynamic_pointer_cast<cloud::maps::CloudMapper>(cached->inner());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->base_url(), service.base_url());
    EXPECT_TRUE(stack->has_credential());
    auto created = korvel::test::run_awaitable(mapper_of(s)->mapper().create_area("Harbour"));
    ASSERT_TRUE(created) << created.error().display();
    made = *created;
    EXPECT_TRUE(service.area(made).has_value());
    EXPECT_FALSE(stack->local_area_ids().contains(made));
  }
  sessions::ManagedSession again = open(false);
  auto loaded = load_now(again.params->load_maps);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->areas.size(), 1U);
  EXPECT_EQ(loaded->areas[0].area_id, made);
}

// Closing the session ends its map requests at once: a load waiting on a
// service that never answers does not hold the session's map object until
// the request's time-out.
TEST_F(SessionOpeningTest, ClosingTheSessionEndsItsMapRequests) {
  korvel::test::CloudMapService service("tok", map::parse_uuid_text("5e55105e-0000-4000-8000-00000000000c").value());
  korvel::test::HttpReply stalled = korvel::test::HttpReply::json(200, R"({"data":[]})");
  stalled.stall = korvel::test::HttpReply::Stall::BeforeHead;
  service.fail("GET", "/areas", stalled);
  config::Settings settings;
  settings.api_base_url = service.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  ASSERT_TRUE(config::store_session_token(korvel_home(), "tok", settings.fallback_scramble_phrase));

  sessions::OpenSessions open_sessions;
  sessions::ManagedSession s = open(false);
  const session::SessionId id = s.session_id;
  runtime::MapLoader load = s.params->load_maps;
  open_sessions.insert(std::move(s));
  auto loading = std::async(std::launch::async, [load] { return load_now(load); });
  const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (service.count("GET", "/areas") == 0 && std::chrono::steady_clock::now() < asked) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(service.count("GET", "/areas"), 1U);
  ASSERT_TRUE(open_sessions.shutdown_and_remove(id));
  ASSERT_EQ(loading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Either the routing back-end logged the cloud listing's failure and
  // listed the rest, or the map had closed before the listing came back.
  auto loaded = loading.get();
  if (loaded) {
    EXPECT_TRUE(loaded->areas.empty());
  } else {
    EXPECT_NE(loaded.error().display().find("the session's map closed during the load"), std::string::npos)
        << loaded.error().display();
  }
}

// The runtime empties the session's widget registry through the hook in its
// parameters, from its own thread; the interface hears of it.
TEST_F(SessionOpeningTest, TheRuntimesWidgetResetReachesTheSessionsListener) {
  sessions::ManagedSession s = open();
  int wakes = 0;
  auto listener = s.widgets.listen([&] { ++wakes; });
  ASSERT_TRUE(s.params->widget_reset);
  s.params->widget_reset();
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(listener.take_change());
  EXPECT_TRUE(s.widgets.snapshot()->empty());
}

}  // namespace
}  // namespace korvel::ui::korvel_window
