// Store watches in a whole session: the session engine, its runtime thread
// and a scripted GMCP server on 127.0.0.1. A TypeScript main module watches
// the GMCP tree; deliveries come after the flush of the message that caused
// them, once; a throwing watcher and a watcher that re-triggers itself leave
// the session running, the chain cut at depth 64 with its path named.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/modules/typescript_transpiler.h"
#include "support/log_capture.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::ops::testing {
namespace {

using session::RuntimeAction;
using session::share_text;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;
using Shown = test::ShownSession;

constexpr auto kPatience = std::chrono::seconds(20);
const std::string kWillGmcp = "\xff\xfb\xc9";

std::string gmcp(std::string_view message) { return "\xff\xfa\xc9" + std::string(message) + "\xff\xf0"; }

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StoreWatchE2eTest : public test::TempHome {
 protected:
  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id) {
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = share_text("srv"),
        .character = share_text("Hero"),
        .subtext = share_text(""),
        .widget_reset = {},
        .engine_factory = session_engine::make_session_engine_factory(services()),
    });
  }
  // The program's transpiler, an instance of this test's own.
  session_engine::EngineServices services() {
    session_engine::EngineServices out;
    out.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    return out;
  }
  static RuntimeAction connect_to(std::uint16_t port) {
    return RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, port};
  }
  void shut_down(const session::ActionSender& actions) {
    ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(StoreWatchE2eTest, AMainModuleEchoesOnceWhenGmcpHpFallsUnderItsThreshold) {
  test::write_text_file(home() / "srv" / "modules" / "main.ts",
                        "import { echo } from \"korvel:core\";\n"
                        "interface Vitals { hp: number; maxhp: number }\n"
                        "const store = (globalThis as any).__korvel_interop_consumer(\"gmcp\").state(\"\");\n"
                        "store.watch(\"Char.Vitals\", (v: Vitals) => {\n"
                        "  if (v !== null && v.hp < 50) echo(`low hp ${v.hp} of ${store.value.Char.Vitals.maxhp}`);\n"
                        "});\n");
  // The GMCP messages arrive split across reads and mid-line; a message
  // that does not touch Char.Vitals wakes nothing.
  ServerThread server({Step::send(kWillGmcp), Step::pause(50), Step::send("first line\r\n"),
                       Step::send(gmcp("Char.Vitals {\"hp\":80,\"maxhp\":100}")), Step::send("healthy\r\n"),
                       Step::pause(50), Step::send("\xff\xfa\xc9" "Char.Vit"), Step::send("als {\"hp\":40,\"maxhp\":100}"),
                       Step::send("\xff\xf0"), Step::send("hurt\r\n"), Step::pause(100),
                       Step::send(gmcp("Room.Info {\"num\":1}")), Step::send("moved\r\n"), Step::pause(100),
                       Step::send("done\r\n"), Step::await_client_close()});

  Shown shown(runtime::spawn(params(8851)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, connect_to(server.port())));
  ASSERT_TRUE(shown.wait_for("done")) << shown.text();

  const std::string text = shown.text();
  EXPECT_EQ(count(text, "low hp"), 1u) << text;
  // Delivered after the flush of the message that set hp to 40: after the
  // line that came before it, and seeing the committed tree.
  const auto echo = text.find("low hp 40 of 100");
  ASSERT_NE(echo, std::string::npos) << text;
  EXPECT_GT(echo, text.find("healthy")) << text;
  shut_down(*actions);
}

TEST_F(StoreWatchE2eTest, AThrowingWatcherAndASelfTriggeringChainDoNotStallTheSession) {
  test::write_text_file(home() / "srv" / "modules" / "main.ts",
                        "import { echo, send } from \"korvel:core\";\n"
                        "const store = (globalThis as any).__korvel_store;\n"
                        "store.watch(\"gmcp\", \"Char.Vitals\", () => { throw new Error(\"watcher broke\"); });\n"
                        "let rounds = 0;\n"
                        "store.watch(\"user\", \"loop\", (n: number) => { rounds++; store.set(null, \"loop\", n + 1); });\n"
                        "store.watch(\"gmcp\", \"Char.Vitals\", (v: unknown) => { if (v !== null) store.set(null, \"loop\", 0); });\n"
                        "store.watch(\"gmcp\", \"Room\", (room: unknown) => {\n"
                        "  if (room !== null) { echo(`rounds ${rounds}`); send(\"still here\"); }\n"
                        "});\n");
  ServerThread server({Step::send(kWillGmcp), Step::pause(50), Step::send(gmcp("Char.Vitals {\"hp\":1}")),
                       Step::pause(300), Step::send(gmcp("Room.Info {\"num\":2}")), Step::receive(12),
                       Step::await_client_close()});
  test::LogCapture log;

  Shown shown(runtime::spawn(params(8852)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, connect_to(server.port())));
  EXPECT_TRUE(server.wait_sent("still here\r\n")) << server.sent_by_client() << shown.text();
  // The chain: the write of depth 1 wakes the loop at depth 2, ..., until a
  // write of depth 64 wakes nothing more.
  EXPECT_TRUE(shown.wait_for("rounds 63")) << shown.text();
  EXPECT_TRUE(shown.wait_for("watcher broke")) << shown.text();
  EXPECT_NE(log.text().find("session store: watch recursion limit reached at user::loop — dropping the delivery"),
            std::string::npos)
      << log.text();
  shut_down(*actions);
}

}  // namespace
}  // namespace korvel::ops::testing
