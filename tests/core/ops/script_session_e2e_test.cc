// A user's modules/main.ts driving real sessions on loopback: loaded through
// the module loader with its TypeScript transpiler into a runtime with the
// program's extensions, bound to a spawned session whose own-action queue is
// handed to that session's runtime after the script ran, as the script
// engine does after each call.

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/config/settings.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "korvel_ops_fixture.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"
#include "support/runtime_harness.h"
#include "support/shown_session.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"

namespace korvel::ops::testing {
namespace {

using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;


using Shown = test::ShownSession;

// The engine factory is left empty because the test builds the script runtime itself. The server
// name "srv" matches the directory under home where main.ts is written.
std::shared_ptr<const runtime::SessionParams> params(session::SessionId id, const config::Home& home,
                                                     std::string character) {
  return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      .id = id,
      .home = home,
      .server = session::share_text("srv"),
      .character = session::share_text(std::move(character)),
      .subtext = session::share_text(""),
      .widget_reset = {},
      .engine_factory = {},
  });
}

session::RuntimeAction connect_to(std::uint16_t port) {
  return session::RuntimeAction::Connect{session::share_text("127.0.0.1"), session::share_texts({}), std::nullopt,
                                         port};
}

class ScriptSessionE2eTest : public KorvelOpsTest {};

TEST_F(ScriptSessionE2eTest, MainModuleSendsEchoesReadsSettingsEnablesGmcpAndReachesAnotherSession) {
  // The ids must differ, and kAlice is used twice: for the spawned session and for the isolate
  // extensions, which ties the script to that session.
  constexpr session::SessionId kAlice = 5301, kBob = 5302;
  const std::string iac_will_gmcp = "\xff\xfb\xc9";
  // Alice's server offers GMCP and then holds the connection open; Bob's only holds it open. Both
  // scripts end when the client closes, which happens at the shutdown below.
  ServerThread alice_server({Step::send(iac_will_gmcp), Step::await_client_close()});
  ServerThread bob_server({Step::await_client_close()});
  // Must be on disk before load_settings runs further down; the "|" comes back in the echoed line.
  test::write_text_file(home() / "settings.json", R"({"command_separator": "|"})");
  std::filesystem::create_directories(home() / "srv" / "modules");
  // The type import and the annotated constant are not valid JavaScript, so the module loads only
  // if the transpiler has run.
  test::write_text_file(home() / "srv" / "modules" / "main.ts",
                        "import { send, echo, getSettings, gmcp, byName, type Profile } from \"korvel:core\";\n"
                        "const separator: string = getSettings().commandSeparator;\n"
                        "send(\"look\");\n"
                        "echo(`separator is ${separator}`);\n"
                        "gmcp.enableModule(\"Char.Items\", 1);\n"
                        "byName(\"Bob\")?.send(\"wave\");\n");

  auto alice_spawned = runtime::spawn_session(params(kAlice, korvel_home(), "Alice"));
  auto bob_spawned = runtime::spawn_session(params(kBob, korvel_home(), "Bob"));
  // Only the events are moved out; the spawned objects stay alive because their shutdown handles
  // are needed at the end.
  Shown alice(std::move(alice_spawned.events));
  Shown bob(std::move(bob_spawned.events));
  const auto alice_actions = *alice.actions();
  ASSERT_TRUE(session::post_action(alice_actions, connect_to(alice_server.port())));
  ASSERT_TRUE(session::post_action(*bob.actions(), connect_to(bob_server.port())));
  // Both sessions have to be connected before the script runs, since its sends are expected to
  // reach the two servers.
  ASSERT_TRUE(alice.wait_for("A(Connected.)"));
  ASSERT_TRUE(bob.wait_for("A(Connected.)"));
  // GMCP is on once the client has greeted the server.
  ASSERT_TRUE(alice_server.wait_sent("Core.Hello"));

  // The runtime of Alice's main isolate, as her session's engine builds it.
  *session.script_settings = config::ScriptSettings::from(config::load_settings(korvel_home()));
  // The extensions share the fixture's session objects, so what the script queues for Alice ends
  // up in session.own_actions, which the test drains afterwards.
  auto built = build_isolate_extensions(session, kAlice, IsolateId::main(), KorvelGrants::all(),
                                        (home() / "srv").string(), {});
  script::modules::ModuleLoaderOptions loader;
  loader.working_dir = home() / "srv";
  loader.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>();
  script::js_runtime::ScriptRuntimeOptions options;
  options.extensions = std::move(built.extensions);
  options.module_host = std::make_shared<script::modules::ScriptModuleLoader>(std::move(loader));
  auto rt = make_runtime(std::move(options));
  ASSERT_TRUE(rt);
  const std::string main_url = "file://" + (home() / "srv" / "modules" / "main.ts").string();
  // Evaluating the module only queues Alice's own actions; nothing of them reaches her server
  // until the loop below posts them.
  auto report = rt->load_modules({{main_url}, {}});
  ASSERT_TRUE(report) << report.error().full();
  // After the call, the own-action queue goes to the session's runtime, in order.
  for (auto& action : *session.own_actions) ASSERT_TRUE(session::post_action(alice_actions, std::move(action)));
  // The loop moved the actions out, so the leftover elements are dropped here to keep them from
  // being posted again.
  session.own_actions->clear();

  EXPECT_TRUE(alice_server.wait_sent("look\r\n"));
  EXPECT_TRUE(alice.wait_for("A(separator is |)")) << alice.text();
  EXPECT_TRUE(alice_server.wait_sent("Core.Supports.Add")) << alice_server.sent_by_client();
  // This search does not wait, so it relies on the wait just above having seen the message name
  // arrive; module "Char.Items" with version 1 is sent as "Char.Items 1".
  EXPECT_NE(alice_server.sent_by_client().find("Char.Items 1"), std::string::npos);
  EXPECT_TRUE(bob_server.wait_sent("wave\r\n")) << bob_server.sent_by_client();
  // Looking for an absence tells something only after "wave" has arrived: by then Bob's server has
  // received the script's traffic meant for him, and "look" must not be part of it.
  EXPECT_EQ(bob_server.sent_by_client().find("look"), std::string::npos);

  // Both sessions are told to stop before any thread is joined, as joining a runtime that is still
  // running would block. The threads come from a registry shared by the sessions, so one loop
  // joins them both.
  alice_spawned.shutdown.shut_down();
  bob_spawned.shutdown.shut_down();
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ops::testing
