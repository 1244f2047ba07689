// A whole session with its script engine: `runtime::spawn_session` with the
// engine factory, its real runtime thread and a scripted telnet server on
// 127.0.0.1. The user's main module runs at start, a trigger with a script
// body answers the server, a reload builds a new engine, a TypeScript
// module gags a line through a saved trigger beside a sandboxed package, and
// the session runs on while a module's npm import waits for its registry.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/session_engine/session_script_engine.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fixture_package_provider.h"
#include "support/hero_session.h"
#include "support/log_capture.h"
#include "support/npm_registry.h"
#include "support/runtime_harness.h"
#include "support/shown_session.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using session::share_text;
using session::SessionEvent;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;

constexpr auto kPatience = std::chrono::seconds(20);

using Shown = test::ShownSession;

class SessionEngineE2eTest : public test::TempHome {
 protected:
  // A session of "Hero" on "srv" whose scripts come from `factory`.
  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id, engine::ScriptEngineFactory factory) {
    return test::hero_session(id, korvel_home(), std::move(factory));
  }
  void shut_down(const session::ActionSender& actions) {
    ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(SessionEngineE2eTest, TheMainModuleRunsAndAScriptTriggerAnswersTheServer) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo } from \"korvel:core\";\necho(\"main module loaded\");\n");
  ServerThread server({Step::send("ping bob\r\n"), Step::receive(10), Step::await_client_close()});

  auto session_params = params(8801, make_session_engine_factory({}));
  Shown shown(runtime::spawn(session_params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  EXPECT_TRUE(shown.wait_for("main module loaded")) << shown.text();
  EXPECT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();

  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"^ping (\\w+)$"};
  trigger.script = "send(`pong ${matches[1]}`)";
  trigger.language = config::ScriptLang::JS;
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::AddTrigger{trigger, session::Origin(), std::nullopt,
                                                                       std::nullopt, share_text("pinger"),
                                                                       session::IsolateId::main()}));
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));

  EXPECT_TRUE(server.wait_sent("pong bob\r\n")) << server.sent_by_client();
  EXPECT_TRUE(shown.wait_for("ping bob")) << shown.text();

  // A reload builds the engine anew: the main module runs again.
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  EXPECT_TRUE(shown.wait_for("Reloading scripts...")) << shown.text();
  EXPECT_TRUE(shown.wait_for("main module loaded", 2)) << shown.text();
  shut_down(*actions);
}

// Bodies that reach their captures, in every way a script can, see the
// line's own on each of two lines, beside bodies that reach none (and go
// without them) on the same lines, in the triggers' order.
TEST_F(SessionEngineE2eTest, BodiesThatReadTheirCapturesSeeTheirLinesBesideBodiesThatReadNone) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { send } from \"korvel:core\";\n"
                        "globalThis.tell = (m) => send(`passed ${m[1]}`);\n"
                        "globalThis.peek = () => send(`global ${globalThis.matches[1]}`);\n");
  struct Body {
    std::string_view script;
    std::string_view sends;  // for "bob"
  };
  const std::vector<Body> bodies = {
      {"send(\"look\")", "look"},
      {"send(`seen ${matches[1]}`)", "seen bob"},
      {"if (true) send(\"fixed\"); else send(\"never\")", "fixed"},
      {"const { 1: who } = matches; send(`destructured ${who}`)", "destructured bob"},
      {"(function () { send(`arguments ${arguments[0][1]}`); })(matches)", "arguments bob"},
      {"eval('send(`eval ${matches[1]}`)')", "eval bob"},
      {"tell(matches)", "passed bob"},
      {"send(\"again\")", "again"},
      {"peek()", "global bob"},
  };
  std::string expected;
  for (const std::string_view who : {"bob", "ann"}) {
    for (const auto& body : bodies) {
      std::string line(body.sends);
      if (const auto at = line.find("bob"); at != std::string::npos) line.replace(at, 3, who);
      expected += line + "\r\n";
    }
  }
  ServerThread server({Step::send("ping bob\r\n"), Step::send("ping ann\r\n"), Step::receive(expected.size()),
                       Step::await_client_close()});

  auto session_params = params(8806, make_session_engine_factory({}));
  Shown shown(runtime::spawn(session_params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  EXPECT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    config::TriggerDefinition trigger;
    trigger.patterns = std::vector<std::string>{"^ping (\\w+)$"};
    trigger.script = std::string(bodies[i].script);
    trigger.language = config::ScriptLang::JS;
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::AddTrigger{trigger, session::Origin(), std::nullopt,
                                                                         std::nullopt, share_text(fmt::format("t{}", i)),
                                                                         session::IsolateId::main()}));
  }
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));

  EXPECT_TRUE(server.wait_sent(expected)) << server.sent_by_client() << "\n" << shown.text();
  EXPECT_EQ(shown.text().find("Error"), std::string::npos) << shown.text();
  shut_down(*actions);
}

// Holds a registry's replies until the test lets them go, or patience runs
// out so a failing test cannot hang.
class ReplyGate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The user's main module imports an npm package from a registry that holds
// its reply. Meanwhile the session is not held up: the server's lines are
// shown, a trigger's script answers one and a typed command goes out. The
// module runs once the registry answers, and its notice follows.
TEST_F(SessionEngineE2eTest, LinesAndCommandsGoOnWhileTheModulesNpmImportIsFetched) {
  test::NpmRegistry registry;
  registry.publish("slowpkg", "1.0.0",
                   {{"package.json", R"({"type": "module", "main": "index.js"})"},
                    {"index.js", "export default 'from npm';\n"}});
  auto gate = std::make_shared<ReplyGate>();
  registry.server().route("GET", "/slowpkg", [&registry, gate](const test::RecordedRequest& request) {
    gate->wait();
    return registry.reply(request);
  });
  struct Release {
    std::shared_ptr<ReplyGate> gate;
    ~Release() {
      gate->open();
      ::unsetenv("NPM_CONFIG_REGISTRY");
    }
  } release{gate};
  ::setenv("NPM_CONFIG_REGISTRY", registry.url().c_str(), 1);
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo } from \"korvel:core\";\nimport value from \"npm:slowpkg@1\";\n"
                        "echo(`main module loaded ${value}`);\n");
  ServerThread server({Step::send("ping bob\r\n"), Step::pause(50), Step::send("the rain falls\r\n"),
                       Step::await_client_close()});

  Shown shown(runtime::spawn(params(8806, make_session_engine_factory({}))));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"^ping (\\w+)$"};
  trigger.script = "send(`pong ${matches[1]}`)";
  trigger.language = config::ScriptLang::JS;
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::AddTrigger{trigger, session::Origin(), std::nullopt,
                                                                       std::nullopt, share_text("pinger"),
                                                                       session::IsolateId::main()}));
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  EXPECT_TRUE(shown.wait_for("A(Connected.)")) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::ProcessCommand{share_text("look")}));

  EXPECT_TRUE(shown.wait_for("A(the rain falls)")) << shown.text();
  EXPECT_TRUE(server.wait_sent("pong bob\r\n")) << server.sent_by_client();
  EXPECT_TRUE(server.wait_sent("look\r\n")) << server.sent_by_client();
  // All of it while the registry still holds the package's document.
  EXPECT_TRUE(registry.server().wait_for_requests(1));
  EXPECT_EQ(shown.text().find("main module loaded"), std::string::npos) << shown.text();

  gate->open();
  EXPECT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();
  const std::string text = shown.text();
  const auto ran = text.find("A(main module loaded from npm)");
  EXPECT_NE(ran, std::string::npos) << text;
  EXPECT_LT(text.find("A(the rain falls)"), ran) << text;
  EXPECT_LT(text.find("A(the rain falls)"), text.find("A(Loaded 1 script module.)")) << text;
  shut_down(*actions);
}

// A main module that fills its heap from a timer, as a careless script
// does: the session says its engine was stopped, typed commands still reach
// the server, and a reload builds the engine again.
TEST_F(SessionEngineE2eTest, AScriptThatFillsTheHeapEndsItsEngineAndTheSessionGoesOn) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo } from \"korvel:core\";\necho(\"main module loaded\");\n"
                        "const k = [];\n"
                        "setInterval(() => { for (let i = 0; i < 8; i++) k.push(new Array(1 << 20).fill(1.5)); }, 20);\n");
  ServerThread server({Step::send("welcome\r\n"), Step::receive(6), Step::await_client_close()});

  auto session_params = params(8804, make_session_engine_factory({}));
  Shown shown(runtime::spawn(session_params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  EXPECT_TRUE(shown.wait_for("main module loaded")) << shown.text();
  EXPECT_TRUE(shown.wait_for("script engine used more than 512 MB of memory and was stopped; a reload starts it again"))
      << shown.text();
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  EXPECT_TRUE(shown.wait_for("welcome")) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::ProcessCommand{share_text("look")}));
  EXPECT_TRUE(server.wait_sent("look\r\n")) << server.sent_by_client();

  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo } from \"korvel:core\";\necho(\"main module loaded\");\n");
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  EXPECT_TRUE(shown.wait_for("main module loaded", 2)) << shown.text();
  shut_down(*actions);
}

// A script that keeps handing the session functions it drops again (a
// one-shot alias per command, a subscription per room) holds none of
// them, whether it drops them itself or its alias's fire limit does: each round's closure holds 2 MB, and 600 rounds of any kind stay
// far below the engine's 512 MB. The handlers still registered keep working.
TEST_F(SessionEngineE2eTest, FunctionsAScriptDropsAreLetGoAndTheOnesItKeepsStillRun) {
  struct Kind {
    const char* name;
    const char* round;  // registers something that holds `big`, and drops it
  };
  const Kind kinds[] = {
      {"a trigger replaced", "createTrigger(\"^never \" + round + \"$\", () => big.length, { name: \"churn\" });"},
      {"a trigger deleted", "createTrigger(\"^never$\", () => big.length, { name: \"churn\" + round }).delete();"},
      {"an alias replaced", "createAlias(\"^never$\", () => big.length, { name: \"churn\" });"},
      {"a hotkey replaced", "createHotkey({ key: \"F5\" }, () => big.length);"},
      {"an event handler ended", "receive.on(() => big.length).off();"},
      {"a state watch ended", "gmcp.watch(() => big.length).off();"},
      {"an alias spent by its fire limit",
       "createAlias(\"^churn \" + round + \"$\", () => { big.length; }, { name: \"churn\" + round, fireLimit: 1 }); "
       "send(\"churn \" + round);"},
      {"a procedure's implementation replaced", "createProcedure(\"churn\", () => big.length);"},
  };
  session::SessionId id = 8850;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    test::write_text_file(home() / "srv" / "modules" / "main.js",
                          fmt::format(R"(import {{ echo, send, createTrigger, createAlias, createHotkey, createProcedure }} from "korvel:core";
import {{ receive }} from "korvel:events/sys";
import {{ gmcp }} from "korvel:state/gmcp";
createTrigger("^ping$", () => {{ echo("kept trigger ran"); }}, {{ name: "keeper" }});
receive.on((line) => {{ if (line.text === "ping") echo("kept handler ran"); }});
let round = 0;
const tick = () => {{
  const big = new Array(1 << 18).fill(round + 0.5);
  {}
  if (++round < 600) setTimeout(tick, 1); else echo(`churn done after ${{round}} rounds`);
}};
tick();
)",
                                      kind.round));
    ServerThread server({Step::receive(5), Step::send("ping\r\n"), Step::await_client_close()});
    // The rounds take a few seconds under the sanitizers.
    Shown shown(runtime::spawn(params(id++, make_session_engine_factory({}))), std::chrono::seconds(60));
    auto actions = shown.actions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(shown.wait_for("churn done after 600 rounds")) << shown.text();
    EXPECT_FALSE(shown.shows("MB of memory")) << shown.text();
    RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
    ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
    ASSERT_TRUE(shown.wait_for("Connected.")) << shown.text();
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::ProcessCommand{share_text("look")}));
    EXPECT_TRUE(shown.wait_for("kept trigger ran")) << shown.text();
    EXPECT_TRUE(shown.wait_for("kept handler ran")) << shown.text();
    shut_down(*actions);
  }
}

// Saved TypeScript bodies compile as TypeScript; what a trigger's body
// echoes shows below the line that fired it; a throw names the trigger and
// the line of the body as written.
TEST_F(SessionEngineE2eTest, SavedTypeScriptTriggersEchoBelowTheirLineAndNameWhereTheyFail) {
  std::filesystem::create_directories(home() / "srv" / "triggers");
  config::TriggerDefinition greet;
  greet.patterns = std::vector<std::string>{"^(\\w+) arrives$"};
  greet.script = "const who: string = matches[1];\necho(`hello ${who}`);";
  greet.language = config::ScriptLang::TS;
  config::TriggerDefinition boom;
  boom.patterns = std::vector<std::string>{"^explode$"};
  boom.script = "interface Hp { hp: number }\nconst h: Hp = { hp: 1 };\nthrow new Error(`hp ${h.hp}`);";
  boom.language = config::ScriptLang::TS;
  ASSERT_TRUE(config::save_triggers(korvel_home(), "srv", {{"greet", greet}, {"boom", boom}}));
  ServerThread server({Step::send("Bob arrives\r\nexplode\r\n"), Step::await_client_close()});

  EngineServices services;
  services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
  Shown shown(runtime::spawn(params(8805, make_session_engine_factory(std::move(services)))));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  for (auto& saved : runtime::load_automation_actions(korvel_home(), "srv")) {
    ASSERT_TRUE(session::post_action(*actions, std::move(saved)));
  }
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  ASSERT_TRUE(shown.wait_for("A(  at trigger 'boom':3:")) << shown.text();
  shut_down(*actions);
  const std::string text = shown.text();
  EXPECT_NE(text.find("A(Bob arrives) E A(hello Bob) E A(explode) E A(Error: hp 1) E A(  at trigger 'boom':3:"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Failed to compile"), std::string::npos) << text;
}

// A TypeScript body edited into JavaScript under the same name: its errors
// are placed in the JavaScript as written, not through the old body's map.
TEST_F(SessionEngineE2eTest, ABodyThatReplacesATypeScriptOneIsPlacedAsWritten) {
  ServerThread server({Step::send("explode\r\n"), Step::await_client_close()});
  EngineServices services;
  services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
  Shown shown(runtime::spawn(params(8806, make_session_engine_factory(std::move(services)))));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  const auto add = [&](std::string script, config::ScriptLang language) {
    config::TriggerDefinition boom;
    boom.patterns = std::vector<std::string>{"^explode$"};
    boom.script = std::move(script);
    boom.language = language;
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::AddTrigger{boom, session::Origin(), std::nullopt,
                                                                         std::nullopt, share_text("boom"),
                                                                         session::IsolateId::main()}));
  };
  // Its second line comes from the third line written.
  add("interface Hp { hp: number }\nconst h: Hp = { hp: 1 };\nthrow new Error(`hp ${h.hp}`);", config::ScriptLang::TS);
  add("const x = 1;\nthrow new Error(`js ${x}`);", config::ScriptLang::JS);
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  ASSERT_TRUE(shown.wait_for("A(Error: js 1)")) << shown.text();
  ASSERT_TRUE(shown.wait_for("A(  at trigger 'boom':")) << shown.text();
  EXPECT_TRUE(shown.shows("A(  at trigger 'boom':2:")) << shown.text();
  shut_down(*actions);
}

// A click on a link the user's module echoed calls the handler behind it
// with the modifier keys; the handler's send reaches the server. A link
// minted by the engine before a reload finds nothing afterwards.
TEST_F(SessionEngineE2eTest, AClickOnAScriptsLinkCallsItsHandler) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo, send, style, link } from \"korvel:core\";\n"
                        "echo(style`Take it? ${link((e) => send(`take ${e.shift} ${e.ctrl}`))`yes`}`);\n");
  // "take true false\r\n", then "take true true\r\n".
  ServerThread server({Step::send("hello\r\n"), Step::receive(17), Step::receive(16), Step::await_client_close()});

  auto session_params = params(8802, make_session_engine_factory({}));
  Shown shown(runtime::spawn(session_params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("Take it? yes")) << shown.text();
  const auto links = shown.callback_links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].session, 8802u);

  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  ASSERT_TRUE(shown.wait_for("hello")) << shown.text();

  auto click = [&](const lines::LinkAction::Callback& link, bool ctrl) {
    auto [isolate, instance] = session::IsolateId::from_widget_token(*link.isolate_token);
    RuntimeAction::LinkCallback action;
    action.isolate = isolate;
    action.instance = instance;
    action.callback = link.callback;
    action.session = link.session;
    action.shift = true;
    action.ctrl = ctrl;
    return session::post_action(*actions, std::move(action));
  };
  ASSERT_TRUE(click(links[0], false));
  EXPECT_TRUE(server.wait_sent("take true false\r\n")) << server.sent_by_client() << " / " << shown.text();

  // After a reload the old link (clicked first) finds nothing; the new one
  // works. Sends keep their order, so once the new one's text arrived the
  // old one had its turn.
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  ASSERT_TRUE(shown.wait_for("Take it? yes", 2)) << shown.text();
  const auto after_reload = shown.callback_links();
  ASSERT_EQ(after_reload.size(), 2u);
  ASSERT_TRUE(click(links[0], false));
  ASSERT_TRUE(click(after_reload[1], true));
  EXPECT_TRUE(server.wait_sent("take true true\r\n")) << server.sent_by_client();
  const std::string sent = server.sent_by_client();
  EXPECT_EQ(sent.find("take true false"), sent.rfind("take true false")) << sent;
  shut_down(*actions);
}

// The packages of a session as a registry would serve them: each isolate
// of each engine gets a provider of its own, as the registry's does.
class ServedPackages final : public PackageProviderHook {
 public:
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return fresh(); }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return fresh();
  }
  std::shared_ptr<test::FixtureRegistry> registry = std::make_shared<test::FixtureRegistry>();

 private:
  std::shared_ptr<package_plan::KorvelPackageProvider> fresh() const {
    return std::make_shared<test::FixturePackageProvider>(registry, package_plan::SharedPackageLock{});
  }
};

// The user's TypeScript module, a saved trigger whose body calls into it, a
// sandboxed package refused what it did not ask for, and a reload, each as
// the interface sees it: every buffer update in order.
TEST_F(SessionEngineE2eTest, ATypeScriptModuleAGrantlessPackageAndAReloadAsTheInterfaceSeesThem) {
  // Scripts cannot make triggers yet: the saved one calls what main.ts
  // leaves on globalThis, with the line it matched current.
  test::write_text_file(home() / "srv" / "modules" / "main.ts",
                        "import { echo, line, link, send, style } from \"korvel:core\";\n"
                        "const gag = (): void => line.gag();\n"
                        "(globalThis as { gagFoo?: () => void }).gagFoo = gag;\n"
                        "echo(style`Press ${link(() => send(\"pressed\"))`here`}`);\n");
  std::filesystem::create_directories(home() / "srv" / "triggers");
  config::TriggerDefinition gag_foo;
  gag_foo.patterns = std::vector<std::string>{"^foo$"};
  gag_foo.script = "gagFoo()";
  gag_foo.language = config::ScriptLang::JS;
  ASSERT_TRUE(config::save_triggers(korvel_home(), "srv", {{"gag foo", gag_foo}}));
  // Granted nothing, the package's send is refused; it says so and loads.
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://acme/sender"}]})");
  auto served = std::make_shared<ServedPackages>();
  served->registry->publish(script::modules::test::make_package(
      "acme", "sender", "1.0.0",
      {{"index.js", "import { send } from \"korvel:core\";\n"
                    "try { send(\"from the package\"); } catch (e) { console.log(`refused: ${e.message}|`); }\n"}}));
  ServerThread server({Step::send("foo\r\nbar\r\n"), Step::await_client_close()});

  EngineServices services;
  services.providers = served;
  // The program's own transpiler, but not its process-wide instance: that one
  // outlives the test binary's V8 platform at exit.
  services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
  auto session_params = params(8803, make_session_engine_factory(std::move(services)));
  test::LogCapture log;
  Shown shown(runtime::spawn(session_params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // As the interface does once the runtime is ready.
  for (auto& saved : runtime::load_automation_actions(korvel_home(), "srv")) {
    ASSERT_TRUE(session::post_action(*actions, std::move(saved)));
  }
  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  ASSERT_TRUE(shown.wait_for("A(bar) E")) << shown.text();
  EXPECT_NE(log.text().find("refused: korvel: this package did not request the 'send' capability|"),
            std::string::npos)
      << log.text();

  const auto links = shown.callback_links();
  ASSERT_EQ(links.size(), 1u) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  ASSERT_TRUE(shown.wait_for("A(Press here) E", 2)) << shown.text();
  const auto after_reload = shown.callback_links();
  ASSERT_EQ(after_reload.size(), 2u);
  const auto minted = session::IsolateId::from_widget_token(*links[0].isolate_token).second;
  const auto live = session::IsolateId::from_widget_token(*after_reload[1].isolate_token).second;
  ASSERT_NE(minted, live);
  RuntimeAction::LinkCallback click;
  std::tie(click.isolate, click.instance) = session::IsolateId::from_widget_token(*links[0].isolate_token);
  click.callback = links[0].callback;
  click.session = links[0].session;
  ASSERT_TRUE(session::post_action(*actions, std::move(click)));
  const std::string dropped = fmt::format(
      "Dropping link callback into Main: minted by isolate instance {}, live instance is {} (the line outlived an "
      "engine rebuild)",
      minted, live);
  bool logged = false;
  for (auto until = std::chrono::steady_clock::now() + kPatience; !logged && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    logged = log.text().find(dropped) != std::string::npos;
  }
  EXPECT_TRUE(logged) << log.text();
  shut_down(*actions);
  // Neither the refused package nor the dropped click sent anything.
  EXPECT_TRUE(server.wait_finished());
  EXPECT_EQ(server.sent_by_client(), "");

  // Every update in order: the engine's summary, then what the module
  // echoed; "foo" never shown; the same again from the rebuilt engine.
  const std::string engine_built =
      "A(Loaded 1 script module.) E A(Loaded 1 package: sender@1.0.0.) E A(Press here) E ";
  EXPECT_EQ(shown.text(), "A(Loading session...) E " + engine_built +
                              fmt::format("A(Connecting to 127.0.0.1:{}...) E A(Connected.) E ", server.port()) +
                              "A(bar) E A(Reloading scripts...) E " + engine_built);
}

}  // namespace
}  // namespace korvel::session_engine
