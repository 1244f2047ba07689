// The map binding as a user meets it: a session's script, on a loopback
// game server and signed in to the loopback cloud service, creates an area,
// which shows on the session's server from then on without a word. Walking
// into an area that shows everywhere binds it here: the session's pane says
// where it now shows, the binding is in the scopes a restarted korvel reads,
// and the toast's undo takes it back. Bound to another server only, the
// area is offered to show here too when the script rescues one of its rooms.

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "cloud/map/uuid_text.h"
#include "core/runtime/registry.h"
#include "support/app_update_fixtures.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_stand_in.h"
#include "ui/app/map_scopes_commit.h"
#include "ui/app/session_runner.h"
#include "ui/app/subscription.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ServerThread;
using Step = korvel::test::ScriptedTelnetServer::Step;
using test::join_all_runtime_threads;
using test::Runner;
using test::shows;

// What follows `prefix` on the first line that holds it.
std::string after(const TerminalBuffer& buffer, std::string_view prefix) {
  for (const auto& line : buffer.lines()) {
    const std::string_view text = line.line.text();
    if (const auto at = text.find(prefix); at != std::string_view::npos) return std::string(text.substr(at + prefix.size()));
  }
  return {};
}

using MapBindingSessionTest = test::AccountStandInTest;

TEST_F(MapBindingSessionTest, AnAreaAScriptMakesShowsOnItsServerAndWalkingBindsUntilUndone) {
  ServerThread game({Step::send("You arrive at the harbour.\r\n"), Step::receive(6), Step::send("You walk the quay.\r\n"),
                     Step::receive(6), Step::send("You smell the sea.\r\n"), Step::await_client_close()});
  ASSERT_TRUE(config::create_server(korvel_home(), "dune", {"127.0.0.1", game.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "dune", "hero", {"", ""}));
  korvel::test::write_text_file(
      home() / "dune" / "modules" / "main.ts",
      "import { echo, createTrigger } from \"korvel:core\";\n"
      "let harbour: any = null;\n"
      "let quay = 0;\n"
      "createTrigger(\"^You arrive at the harbour\", () => {\n"
      "  mapper.createArea(\"Harbour\").then((area) => {\n"
      "    harbour = area;\n"
      "    quay = mapper.createRoom(area, { title: \"Quay\", x: 0, y: 0, externalId: \"quay-1\" });\n"
      "    echo(`made ${JSON.stringify(area.id)}`);\n"
      "  }, (e) => echo(`no area: ${e}`));\n"
      "});\n"
      "createTrigger(\"^You walk the quay\", () => {\n"
      "  for (let i = 0; i < 10; i++) mapper.setCurrentLocation(harbour.id, quay);\n"
      "  echo(\"walked\");\n"
      "});\n"
      "createTrigger(\"^You smell the sea\", () => echo(`rescued: ${mapper.rescueRoomByExternalId(\"quay-1\")}`));\n");

  Korvel state = boot();
  apply(state, establish_session(state, verify(state)));
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), korvel_home()));
  Runner runner(state);
  KorvelWindow& window = state.main_windows.at(1);
  runner.run(window.session_opener->open_session(window, {"dune", "hero", true}, state.sessions)
                 .map([](korvel_window::Message m) -> Message { return message::Main{1, std::move(m)}; }));
  runner.settle();
  ASSERT_TRUE(state.sessions.contains(0));
  auto& s = *state.sessions.get_mut(0);
  ASSERT_TRUE(runner.until([&] { return shows(*s.main_buffer, "made ") || shows(*s.main_buffer, "no area"); }));
  ASSERT_FALSE(shows(*s.main_buffer, "no area"));
  const auto parsed = map::parse_uuid_text(after(*s.main_buffer, "made \"").substr(0, 36));
  ASSERT_TRUE(parsed) << after(*s.main_buffer, "made ");
  const std::optional<map::AreaId> harbour = map::AreaId{*parsed};
  // The scripts made it here: it shows here, and nobody is told.
  ASSERT_TRUE(runner.until([&] { return state.map_scopes.area_scope(*harbour, "dune") == config::ScopeMatch::Here; }));
  EXPECT_EQ(state.map_scopes.area_entries(*harbour), config::HostKeySet{"dune"});
  EXPECT_FALSE(s.toast);

  // Shown everywhere again, the script's walk through it binds it here.
  state.map_scopes.set_area_entry(*harbour, "dune", false);
  runner.run(commit_scope_change(state));
  ASSERT_EQ(state.map_scopes.area_scope(*harbour, "dune"), config::ScopeMatch::Everywhere);
  s.send_runtime_action(session::RuntimeAction::SubmitLine{std::make_shared<const std::string>("look")});
  ASSERT_TRUE(runner.until([&] { return shows(*s.main_buffer, "walked"); }));
  ASSERT_TRUE(runner.until([&] { return s.toast.has_value(); }));
  EXPECT_EQ(s.toast->text, "'Harbour' now shows on dune");
  ASSERT_TRUE(s.toast->button);
  EXPECT_EQ(s.toast->button->label, "Undo");
  EXPECT_EQ(*s.toast->button->action.target.as_area(), *harbour);
  EXPECT_EQ(state.map_scopes.area_entries(*harbour), config::HostKeySet{"dune"});

  // A restarted korvel reads the binding.
  {
    Korvel restarted = boot();
    EXPECT_EQ(restarted.map_scopes.area_scope(*harbour, "dune"), config::ScopeMatch::Here);
    EXPECT_EQ(restarted.map_scopes.area_scope(*harbour, "moo"), config::ScopeMatch::Elsewhere);
  }

  runner.send(message::Session{0, sessions::ToastAction{}});
  EXPECT_FALSE(s.toast);
  EXPECT_EQ(state.map_scopes.area_scope(*harbour, "dune"), config::ScopeMatch::Everywhere);
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_scope(*harbour, "moo"), config::ScopeMatch::Everywhere);

  // Shown on another server only, it leaves this session's map; a rescue of
  // one of its rooms offers it here too.
  state.map_scopes.set_area_entry(*harbour, "moo", true);
  runner.run(commit_scope_change(state));
  s.send_runtime_action(session::RuntimeAction::SubmitLine{std::make_shared<const std::string>("look")});
  ASSERT_TRUE(runner.until([&] { return shows(*s.main_buffer, "rescued:"); }));
  EXPECT_TRUE(shows(*s.main_buffer, "rescued: true"));
  ASSERT_TRUE(runner.until([&] { return s.toast.has_value(); }));
  EXPECT_EQ(s.toast->text, "Rooms here match 'Harbour' (shown on moo)");
  ASSERT_TRUE(s.toast->button);
  EXPECT_EQ(s.toast->button->label, "Show here too");
  runner.send(message::Session{0, sessions::ToastAction{}});
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_entries(*harbour), (config::HostKeySet{"dune", "moo"}));

  runner.send(message::Session{0, sessions::Close{}});
  join_all_runtime_threads();
}

}  // namespace
}  // namespace korvel::ui::app
