// A TypeScript module making its own automations in whole sessions on
// loopback: `runtime::spawn` with the engine factory and scripted telnet
// servers that split their lines across reads. The module's trigger answers
// the server, its alias expands a typed command, its repeating timer stops at
// its fire limit, its hotkey answers a press from the session's hotkey input,
// its registries list what the runtime applied; a trigger it saves through
// `userAutomations` reaches the file and the server's other session reloads
// it (a session of another server does not); and a `vars` value outlives a
// reload and a new session, as after a restart of the program.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/modules/typescript_transpiler.h"
#include "support/shown_session.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using session::share_text;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;
using Shown = test::ShownSession;

constexpr auto kPatience = std::chrono::seconds(20);

constexpr std::string_view kMain = R"ts(import {
  aliases, createAlias, createHotkey, createTimer, createTrigger, echo, getProfile, hotkeys, send, timers,
  triggers, userAutomations, vars,
} from "korvel:core";

const hero: boolean = getProfile().name === "Hero";
createTrigger(/^ping (\w+)$/, (m: string[]) => {
  echo(`registries ${triggers.list().includes("pinger")} ${aliases.exists("greet")} ${timers.list().join()} ${hotkeys.list().join()}`);
  send(`pong ${m[1]}`);
}, { name: "pinger" });
createAlias("^greet (\\w+)$", "say hello $1", { name: "greet" });
let ticks = 0;
createTimer({ intervalMs: 15, repeat: true, fireLimit: 3, name: "ticker" }, () => { ticks += 1; echo(`tick ${ticks}`); });
createHotkey({ key: "F5", modifiers: ["CTRL"] }, () => { send("hotkey pressed"); }, { name: "press" });
if (hero) {
  vars.runs = ((vars.runs as number | undefined) ?? 0) + 1;
  echo(`runs ${vars.runs}`);
  userAutomations.triggers.save("saved", { patterns: ["^saved (\\w+)$"], script: "send(`heard ${matches[1]}`)", language: "js" });
}
)ts";

class ScriptAutomationsE2eTest : public test::TempHome {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home() / "srv" / "modules");
    std::ofstream(home() / "srv" / "modules" / "main.ts") << kMain;
    transpiler_ = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
  }

  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id, const char* server,
                                                       const char* character) {
    EngineServices services;
    services.transpiler = transpiler_;
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = share_text(server),
        .character = share_text(character),
        .subtext = share_text(""),
        .widget_reset = {},
        .engine_factory = make_session_engine_factory(std::move(services)),
    });
  }

  // As the interface does each time a runtime reports ready.
  static void post_saved(const session::ActionSender& actions, const config::Home& home, const char* server) {
    for (auto& saved : runtime::load_automation_actions(home, server)) {
      ASSERT_TRUE(session::post_action(actions, std::move(saved)));
    }
  }

  static void connect(const session::ActionSender& actions, std::uint16_t port) {
    ASSERT_TRUE(session::post_action(
        actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, port}));
  }

  static void shut_down(const std::vector<session::ActionSender>& all) {
    for (const auto& actions : all) (void)session::post_action(actions, RuntimeAction::Shutdown{});
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }

  std::shared_ptr<script::modules::TypeScriptTranspiler> transpiler_;
};

TEST_F(ScriptAutomationsE2eTest, AModulesOwnAutomationsRunAndItsSavedTriggerReachesTheServersOtherSession) {
  // The other sessions start first, so the hero's save finds them running.
  Shown sidekick(runtime::spawn(params(8901, "srv", "Sidekick")));
  Shown stranger(runtime::spawn(params(8902, "other", "Hero")));
  auto sidekick_actions = sidekick.actions();
  auto stranger_actions = stranger.actions();
  ASSERT_TRUE(sidekick_actions && stranger_actions);
  post_saved(*sidekick_actions, korvel_home(), "srv");
  ASSERT_TRUE(sidekick.wait_for("Loaded 1 script module.")) << sidekick.text();

  Shown hero(runtime::spawn(params(8903, "srv", "Hero")));
  auto hero_actions = hero.actions();
  ASSERT_TRUE(hero_actions);
  post_saved(*hero_actions, korvel_home(), "srv");
  ASSERT_TRUE(hero.wait_for("runs 1")) << hero.text();
  EXPECT_TRUE(hero.wait_for("tick 3")) << hero.text();

  // The trigger answers a line split across reads; the alias expands a typed
  // command; the hotkey answers its press.
  ServerThread server({Step::send("pi"), Step::pause(30), Step::send("ng bob\r\n"), Step::receive(10),
                       Step::await_client_close()});
  connect(*hero_actions, server.port());
  EXPECT_TRUE(server.wait_sent("pong bob\r\n")) << server.sent_by_client();
  // What the module created is listed once the runtime applied it; the
  // fire limit took the timer out of the list.
  EXPECT_TRUE(hero.wait_for("registries true true  press")) << hero.text();
  ASSERT_TRUE(session::post_action(*hero_actions, RuntimeAction::ProcessCommand{share_text("greet world")}));
  EXPECT_TRUE(server.wait_sent("say hello world\r\n")) << server.sent_by_client();
  auto press = hero.hotkey("F5");
  ASSERT_TRUE(press);
  ASSERT_TRUE(session::post_action(*hero_actions, RuntimeAction::HotkeyPressed{*press}));
  EXPECT_TRUE(server.wait_sent("hotkey pressed\r\n")) << server.sent_by_client();

  // The saved trigger is in the file; the sidekick's session reloaded and,
  // given the file again, answers with it.
  std::ifstream saved_file(home() / "srv" / "triggers" / "triggers.json");
  const std::string saved_text{std::istreambuf_iterator<char>(saved_file), {}};
  EXPECT_NE(saved_text.find("\"saved\""), std::string::npos) << saved_text;
  ASSERT_TRUE(sidekick.wait_ready(2)) << sidekick.text();
  EXPECT_NE(sidekick.text().find("Reloading scripts..."), std::string::npos);
  post_saved(*sidekick_actions, korvel_home(), "srv");
  ServerThread sidekick_server({Step::send("saved th"), Step::pause(30), Step::send("ing\r\n"), Step::receive(12),
                                Step::await_client_close()});
  connect(*sidekick_actions, sidekick_server.port());
  EXPECT_TRUE(sidekick_server.wait_sent("heard thing\r\n")) << sidekick_server.sent_by_client();
  EXPECT_EQ(stranger.text().find("Reloading scripts..."), std::string::npos) << stranger.text();

  // The timer stopped at its limit.
  EXPECT_EQ(hero.text().find("tick 4"), std::string::npos) << hero.text();

  // A reload of the engine, then a new session as after a restart: the
  // variable counts on.
  ASSERT_TRUE(session::post_action(*hero_actions, RuntimeAction::Reload{}));
  EXPECT_TRUE(hero.wait_for("runs 2")) << hero.text();
  shut_down({*hero_actions, *sidekick_actions, *stranger_actions});

  Shown restarted(runtime::spawn(params(8904, "srv", "Hero")));
  auto restarted_actions = restarted.actions();
  ASSERT_TRUE(restarted_actions);
  EXPECT_TRUE(restarted.wait_for("runs 3")) << restarted.text();
  shut_down({*restarted_actions});
}

}  // namespace
}  // namespace korvel::session_engine
