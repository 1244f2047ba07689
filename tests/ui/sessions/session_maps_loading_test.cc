// A session's scripts while its maps load, as a player meets them: the
// session opens as the window opens it, over the server's local map files,
// and its modules start while the areas are still being read. A module
// that finds its area or makes it finds the one it made last time, however
// often the session is opened; while a large area loads, the script's work
// in a small area beside it and the player's typed commands go on, and an
// edit of the large area waits for it without the session being stopped.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "support/map_generator.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
#include "support/temp_home.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::sessions {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using session::RuntimeAction;
using session::share_text;

constexpr auto kPatience = std::chrono::seconds(120);

// An id whose script form is [0, n].
map::AreaId small_id(std::uint8_t n) {
  map::AreaId id;
  id.value.data[15] = n;
  return id;
}

// A large area of rooms with generated descriptions, as a wilderness
// grown over years of mapping is.
map::AreaWithDetails generated(std::string name, std::uint8_t id, int rooms, std::size_t description) {
  korvel::test::MapGeneratorOptions o;
  o.seed = 5;
  o.columns = 250;
  o.rows = rooms / 250;
  o.levels = 1;
  o.min_description = description;
  o.max_description = description;
  o.labels = 0;
  o.shapes = 0;
  map::AreaWithDetails doc = korvel::test::generate_area(o);
  doc.area.id = small_id(id);
  doc.area.name = std::move(name);
  doc.area.rev = 1;
  return doc;
}

class SessionMapsLoadingTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    config::set_credential_store(store);
    config::Settings settings;
    settings.api_base_url = "";  // no cloud service: the local files only
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
    ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
    ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  }
  void TearDown() override {
    config::set_credential_store(nullptr);
    TempHome::TearDown();
  }

  std::filesystem::path local() const { return home() / "mud" / "local"; }
  void put_local(const map::AreaWithDetails& doc) const {
    korvel::test::write_text_file(backends::LocalBackend::area_path(local(), doc.area.id),
                                  *map::write_json(doc, map::JsonLayout::Pretty));
  }
  void module(std::string_view text) const { korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts", text); }

  ManagedSession open(session::SessionId id) const {
    return korvel_window::make_managed_session(id, korvel_home(), "mud", "hero", false,
                                               korvel_window::read_session_files(korvel_home(), "mud", "hero"));
  }

  static void shut_down(const session::ActionSender& actions) {
    ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }

  // Opens a session of the server, waits for its module to count the
  // harbour's rooms, and closes it.
  void open_and_count(session::SessionId id, int rooms) const {
    ManagedSession s = open(id);
    korvel::test::ShownSession shown(runtime::spawn(s.params), kPatience);
    auto actions = shown.actions();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(shown.wait_for(fmt::format("harbour areas: 1, rooms: {}", rooms)) || shown.shows("failed:"))
        << shown.text();
    ASSERT_FALSE(shown.shows("failed:")) << shown.text();
    shut_down(*actions);
  }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
};

// Run at the session's start, before its maps are in: the areas it lists
// are all there, so its area, mapped over many sessions and large, is
// found, never made again, and the room of every session is in it. With
// `flushed` it waits until the room is kept; without, the session is
// closed as soon as the room is made, and what it had not written yet is
// written as it goes, for the next session of the server to read.
std::string find_or_make(bool flushed) {
  return fmt::format(R"TS(import {{ echo }} from "korvel:core";
const named = () => mapper.areas.filter((a) => a.name === "Harbour");
(async () => {{
  let harbour = named()[0];
  if (harbour === undefined) harbour = await mapper.createArea("Harbour");
  mapper.createRoom(harbour, {{ title: "Quay" }});
  {}
  echo(`harbour areas: ${{named().length}}, rooms: ${{mapper.getAreaById(harbour.id).room_numbers.length}}`);
}})().catch((e) => echo(`failed: ${{e}}`));
)TS",
                     flushed ? "await mapper.flush();" : "");
}

TEST_F(SessionMapsLoadingTest, AModuleThatFindsOrMakesItsAreaAtStartMakesItOnceOverManySessions) {
  // Large enough that the session's scripts start well before it is read.
  constexpr int kRooms = 40'000;
  put_local(generated("Harbour", 1, kRooms, 300));
  module(find_or_make(true));
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(fmt::format("session {}", n));
    ASSERT_NO_FATAL_FAILURE(open_and_count(static_cast<session::SessionId>(600 + n), kRooms + n));
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(local() / "areas")) {
    if (entry.path().extension() == ".json") ++files;
  }
  EXPECT_EQ(files, 1U) << "one harbour";
}

TEST_F(SessionMapsLoadingTest, ASessionClosedAsSoonAsItsModuleMadeARoomLeavesItToTheNext) {
  constexpr int kRooms = 2'000;
  put_local(generated("Harbour", 1, kRooms, 300));
  module(find_or_make(false));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(fmt::format("session {}", n));
    ASSERT_NO_FATAL_FAILURE(open_and_count(static_cast<session::SessionId>(650 + n), kRooms + n));
  }
}

// While the wilds load: rooms made in the harbour beside them and read back,
// every few milliseconds; typed commands that reach the server; and an edit
// of the wilds, answered once they are in.
constexpr std::string_view kBeside = R"TS(import { echo, createAlias } from "korvel:core";
const harbour = [0, 1] as const;
const wilds = [0, 2] as const;
let made = 0;
setInterval(() => {
  mapper.createRoom(harbour, { title: "Beside" });
  if (mapper.getAreaById(harbour).room(1) === null) echo("harbour room 1 missing");
  made++;
}, 5);
createAlias(/^report$/, () => echo(`made ${made > 0 ? "some" : "none"} beside`));
createAlias(/^wilds$/, () => echo(`wilds room ${mapper.createRoom(wilds, { title: "Edge" })}`));
)TS";

TEST_F(SessionMapsLoadingTest, ALargeAreasLoadHoldsNeitherTheScriptsOtherAreasNorTypedCommands) {
  map::AreaWithDetails harbour;
  harbour.area.id = small_id(1);
  harbour.area.name = "Harbour";
  harbour.area.rev = 1;
  for (map::RoomNumber r = 1; r <= 3; ++r) {
    map::RoomWithDetails room;
    room.room_number = r;
    room.title = "Quay";
    harbour.rooms.push_back(room);
  }
  put_local(harbour);
  // 150,000 rooms, as the map that stopped sessions had (its file is larger
  // still: the generated rooms have more exits).
  const map::AreaWithDetails big = generated("Wilds", 2, 150'000, 100);
  map::RoomNumber highest = 0;
  for (const auto& r : big.rooms) highest = std::max(highest, r.room_number);
  put_local(big);
  module(kBeside);

  korvel::test::ServerThread server({Step::send("Welcome.\r\n"), Step::await_client_close()});
  ManagedSession s = open(700);
  korvel::test::ShownSession shown(runtime::spawn(s.params), kPatience);
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}),
                                                                    std::nullopt, server.port()}));
  ASSERT_TRUE(shown.wait_for("Welcome.")) << shown.text();
  const auto loaded = [&] { return shown.shows("Loaded 2 map areas"); };
  const auto type = [&](std::string line) {
    return session::post_action(*actions, RuntimeAction::SubmitLine{std::make_shared<const std::string>(line)});
  };

  ASSERT_TRUE(type("north"));
  ASSERT_TRUE(server.wait_sent("north\r\n")) << "a typed command waited for the load";
  ASSERT_TRUE(type("report"));
  ASSERT_TRUE(shown.wait_for("made some beside")) << shown.text();
  ASSERT_FALSE(loaded()) << "the wilds loaded before the session was tried; the test shows nothing";

  ASSERT_TRUE(type("wilds"));
  ASSERT_TRUE(type("south"));
  ASSERT_TRUE(shown.wait_for(fmt::format("wilds room {}", highest + 1))) << shown.text();
  ASSERT_TRUE(server.wait_sent("north\r\nsouth\r\n")) << "the session took no more commands after the edit";
  EXPECT_TRUE(shown.wait_for("Loaded 2 map areas")) << shown.text();
  const std::string text = shown.text();
  EXPECT_EQ(text.find(runtime::registry::kUnresponsiveNotice), std::string::npos) << text;
  EXPECT_EQ(text.find("harbour room 1 missing"), std::string::npos) << text;
  EXPECT_EQ(text.find("Error"), std::string::npos) << text;
  shut_down(*actions);
}

}  // namespace
}  // namespace korvel::ui::sessions
