// A session's script engine built from real files in a temporary home: its
// isolates and their notices, the calls the runtime makes into it, platform
// events, event-loop polling, callbacks that outlive a rebuild, and the
// inspector endpoint's registry entry.

#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/package_plan/version_floor.h"
#include "core/runtime/inspector_address.h"
#include "core/session_engine/session_script_engine.h"
#include "core/store/runtime_catalogue.h"
#include "script/inspector/devtools_client.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fixture_package_provider.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using namespace std::chrono_literals;
using session::ActionResult;
using session::RuntimeAction;
using script::modules::test::make_package;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Bare isolates whose function lists the test can fill, as the
// subscription ops would.
class RecordingSetup final : public IsolateSetup {
 public:
  IsolateBuild build(const IsolateId& id, const std::optional<script::package::KorvelCapabilities>& grants,
                     const std::filesystem::path& dir, const EngineCells& cells) override {
    auto built = bare_->build(id, grants, dir, cells);
    functions[id.debug()] = built.functions;
    return built;
  }
  bool captured(script::js_runtime::OpState& s) override { return bare_->captured(s); }
  void set_captured(script::js_runtime::OpState& s, bool c) override { bare_->set_captured(s, c); }
  std::optional<std::uint32_t> interop_depth(script::js_runtime::OpState& s) override { return bare_->interop_depth(s); }
  void set_interop_depth(script::js_runtime::OpState& s, std::uint32_t d) override { bare_->set_interop_depth(s, d); }
  v8::MaybeLocal<v8::Function> link_callback(script::js_runtime::OpState&, v8::Isolate*, std::uint64_t) override { return {}; }

  std::map<std::string, SharedFunctionList> functions;

 private:
  std::shared_ptr<IsolateSetup> bare_ = bare_isolate_setup();
};

// One provider for every isolate, taken as it comes.
class Providers final : public PackageProviderHook {
 public:
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return provider; }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return provider;
  }
  std::shared_ptr<test::FixtureRegistry> registry = std::make_shared<test::FixtureRegistry>();
  std::shared_ptr<test::FixturePackageProvider> provider =
      std::make_shared<test::FixturePackageProvider>(registry, package_plan::SharedPackageLock{});
};

class SessionScriptEngineTest : public test::TempHome {
 protected:
  std::filesystem::path server() const { return home() / "srv"; }
  void write(const std::string& relative, std::string_view text) const {
    test::write_text_file(server() / relative, text);
  }

  std::unique_ptr<SessionScriptEngine> make(session::SessionId id = 7, bool with_providers = false) {
    EngineInputs in;
    in.session_id = id;
    in.home = korvel_home();
    in.server = "srv";
    in.notice = [this](std::string_view text) { notices.emplace_back(text); };
    in.wake = [this] { ++wakes; };
    in.own_actions = own_actions;
    in.catalogue = catalogue;
    in.setup = setup;
    if (with_providers) in.providers = providers;
    in.backend = backend;
    in.limits.call = 500ms;
    in.termination = termination;
    in.transpiler = transpiler;
    auto engine = SessionScriptEngine::create(std::move(in));
    if (!engine) {
      ADD_FAILURE() << engine.error().full();
      return nullptr;
    }
    return std::move(*engine);
  }

  // Evaluates in an isolate and gives the value as text.
  static std::string eval(SessionScriptEngine& engine, const IsolateId& id, std::string_view code) {
    auto* runtime = engine.runtime_of(id);
    if (runtime == nullptr) return "<no isolate>";
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(scope, code, "file:///test/eval.js");
    if (!value) return "error: " + value.error().full();
    v8::String::Utf8Value text(scope.isolate(), *value);
    return std::string(*text, text.length());
  }

  // Registers `code` (a function expression) in an isolate's function list
  // and gives its id.
  std::uint64_t register_function(SessionScriptEngine& engine, const IsolateId& id, std::string_view code) {
    auto* runtime = engine.runtime_of(id);
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(scope, code, "file:///test/handler.js");
    EXPECT_TRUE(value && (*value)->IsFunction());
    auto& list = *setup->functions[id.debug()];
    list.emplace_back(scope.isolate(), value->As<v8::Function>());
    return list.size() - 1;
  }

  session::SharedCaptures captures(std::vector<session::MatchCapture> list) {
    auto out = std::make_shared<session::CaptureList>();
    for (auto& c : list) out->push_back(std::move(c));
    return out;
  }

  std::shared_ptr<RecordingSetup> setup = std::make_shared<RecordingSetup>();
  std::shared_ptr<Providers> providers = std::make_shared<Providers>();
  std::shared_ptr<test::FixtureRegistry> registry = std::make_shared<test::FixtureRegistry>();
  std::shared_ptr<package_plan::PackageBackend> backend;
  session::SharedPendingActions own_actions = std::make_shared<session::PendingActions>();
  // What the scripts that the tests run queue, and the manager they queue it through.
  std::shared_ptr<session::PendingActions> pending = std::make_shared<session::PendingActions>();
  automation::Manager manager{pending, std::make_shared<const std::string>(";"),
                              std::make_shared<automation::AutomationRegistry>()};
  std::shared_ptr<store::RuntimeCatalogue> catalogue = std::make_shared<store::RuntimeCatalogue>();
  std::vector<std::string> notices;
  std::atomic<int> wakes{0};
  std::shared_ptr<engine::ScriptTermination> termination;
  std::shared_ptr<script::modules::Transpiler> transpiler;
};

TEST_F(SessionScriptEngineTest, ANewHomeStillGetsAMainIsolateAndNoSummary) {
  test::LogCapture log;
  auto engine = make();
  ASSERT_TRUE(engine);
  EXPECT_THAT(engine->isolate_ids(), ElementsAre(IsolateId::main()));
  EXPECT_TRUE(notices.empty());
  EXPECT_THAT(log.text(), HasSubstr("Loaded 0 module(s) into main for session 7"));
  engine.reset();
  EXPECT_THAT(log.text(), HasSubstr("Dropping script engine"));
}

TEST_F(SessionScriptEngineTest, BuildsTheUsersModulesAndEachSandboxedPackageWithNoticesInOrder) {
  write("modules/main.js", "globalThis.fromMain = 'main ran';\n");
  write("korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://acme/good"},
    {"specifier": "korvel://acme/missing"},
    {"specifier": "korvel://acme/broken"},
    {"specifier": "not-a-specifier"}]})");
  providers->registry->publish(make_package("acme", "good", "1.0.0", {{"index.js", "globalThis.good = 'yes';\n"}}));
  providers->registry->publish(
      make_package("acme", "broken", "2.0.0", {{"index.js", "throw new Error('broken at load');\n"}}));
  // A queued action of the package that fails goes with it; others stay.
  const IsolateId broken = IsolateId::package("acme", "broken", "2.0.0");
  own_actions->push_back(RuntimeAction::RunScript{nullptr, broken, 0, std::nullopt, 0});
  own_actions->push_back(RuntimeAction::Noop{});
  own_actions->push_back(RuntimeAction::RunScript{nullptr, IsolateId::main(), 0, std::nullopt, 0});

  test::LogCapture log;
  auto engine = make(7, true);
  ASSERT_TRUE(engine);
  EXPECT_THAT(notices, ElementsAre("[package] missing not loaded \u2014 package not found: korvel://acme/missing",
                                   HasSubstr("[package] broken failed to load \u2014 "),
                                   "Loaded 1 script module.", "Loaded 1 package: good@1.0.0."));
  EXPECT_THAT(notices[1], HasSubstr("broken at load"));
  EXPECT_THAT(log.text(), HasSubstr("Loaded 1 module(s) into main for session 7"));
  EXPECT_THAT(log.text(), HasSubstr("Skipping sandboxed package with malformed specifier not-a-specifier"));

  const IsolateId good = IsolateId::package("acme", "good", "1.0.0");
  EXPECT_EQ(eval(*engine, IsolateId::main(), "fromMain"), "main ran");
  EXPECT_EQ(eval(*engine, good, "good"), "yes");
  EXPECT_EQ(engine->runtime_of(broken), nullptr);
  ASSERT_EQ(own_actions->size(), 2u);
  EXPECT_TRUE(own_actions->front().is<RuntimeAction::Noop>());
  // Every isolate has its own, later instance number.
  EXPECT_LT(*engine->instance_of(IsolateId::main()), *engine->instance_of(good));
  // The package runs with its own folders.
  EXPECT_TRUE(std::filesystem::is_directory(server() / ".isolates"));
  EXPECT_TRUE(std::filesystem::is_directory(server() / ".isolate-storage"));
  // A provider from the hook is taken as it comes: nothing is solved or capped through it.
  EXPECT_EQ(providers->provider->solves, 0);
}

script::package::ResolvedPackage published(std::string name, std::string version, std::string module,
                                  std::vector<std::string> dependencies = {}) {
  auto package = make_package("acme", std::move(name), std::move(version), {{"index.js", std::move(module)}});
  package.manifest.dependencies = std::move(dependencies);
  return package;
}

// With the package registry behind the session: the trusted packages are
// solved first (a required parameter unset, a program version too new),
// then each sandboxed package is capped to what the user granted, and the
// engine ends with its summaries and what the solves changed.
TEST_F(SessionScriptEngineTest, WithTheRegistryEveryStepIsToldInOrder) {
  write("modules/main.js", "globalThis.fromMain = 'main ran';\n");
  write("modules/extra.js", "export const x = 1;\n");
  write("korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://acme/lib", "trusted": true, "last_resolved_version": "1.0.0"},
    {"specifier": "korvel://acme/future", "trusted": true},
    {"specifier": "korvel://acme/keyed", "trusted": true},
    {"specifier": "korvel://acme/good", "consented_permissions": {"korvel": {"session": ["echo"]}}},
    {"specifier": "korvel://acme/greedy"},
    {"specifier": "korvel://acme/banned"},
    {"specifier": "korvel://acme/gone"},
    {"specifier": "korvel://acme/broken"},
    {"specifier": "not-a-specifier"}]})");
  registry->publish(published("lib", "1.0.0", "globalThis.lib = 'old';\n"));
  // util is pinned by lib and wanted newer by helper: two versions load.
  registry->publish(published("lib", "1.1.0", "globalThis.lib = 'new';\n",
                              {"korvel://acme/util@=1.0.0", "korvel://acme/helper"}));
  registry->publish(published("helper", "1.0.0", "", {"korvel://acme/util@^1.2.0"}));
  registry->publish(published("util", "1.0.0", ""));
  registry->publish(published("util", "1.2.0", ""));
  auto future = published("future", "1.0.0", "globalThis.future = true;\n");
  future.manifest.min_korvel_version = "99.0.0";
  registry->publish(future);
  auto keyed = published("keyed", "1.0.0", "globalThis.keyed = true;\n");
  script::package::PackageParameter token;
  token.key = "token";
  token.required = true;
  keyed.manifest.params = {token};
  registry->publish(keyed);
  auto good = published("good", "1.0.0", "globalThis.good = 'yes';\n");
  good.manifest.permissions.korvel.session_echo = true;
  registry->publish(good);
  auto greedy = published("greedy", "2.0.0", "");
  greedy.manifest.permissions.korvel.session_send = true;
  registry->publish(greedy);
  registry->publish(published("banned", "1.0.0", ""));
  registry->refused[{"acme", "banned"}] = "its author withdrew it";
  registry->publish(published("broken", "1.0.0", "throw new Error('broken at load');\n"));
  auto fixture = std::make_shared<test::FixturePackageBackend>(registry);
  backend = fixture;

  test::LogCapture log;
  auto engine = make();
  ASSERT_TRUE(engine);
  const std::string running = package_plan::running_korvel_release().to_string();
  EXPECT_THAT(notices,
              ElementsAre("[package] keyed not loaded: required param(s) token are unset — configure them in settings",
                          "[package] future not loaded — future requires korvel 99.0.0 or newer — this korvel is " +
                              running + "; update korvel to use it.",
                          "[package] greedy not loaded — the available versions need more permissions than you've "
                          "granted. Open Automations to review and grant the update.",
                          "[package] banned not loaded — its author withdrew it.",
                          "[package] gone not loaded — no version of it could be found (it may have been deleted "
                          "or unpublished, or the cloud is unreachable). Open Automations to remove or reinstall it.",
                          HasSubstr("[package] broken failed to load — "), "Loaded 2 script modules.",
                          "Loaded 2 packages: lib@1.1.0, good@1.0.0.", "[package] lib updated 1.0.0 → 1.1.0",
                          "[package] warning: util loaded at 2 coexisting versions (1.0.0, 1.2.0) — side effects "
                          "may collide; consider forking or pinning"));
  EXPECT_THAT(notices[5], HasSubstr("broken at load"));
  EXPECT_THAT(log.text(), HasSubstr("Loaded 3 module(s) into main for session 7"));
  EXPECT_THAT(log.text(), HasSubstr("Skipping sandboxed package with malformed specifier not-a-specifier"));

  // The refused trusted packages never ran, and the main provider was not
  // told they are at home there.
  EXPECT_EQ(eval(*engine, IsolateId::main(), "fromMain + ', ' + lib"), "main ran, new");
  EXPECT_EQ(eval(*engine, IsolateId::main(), "typeof future + typeof keyed"), "undefinedundefined");
  EXPECT_EQ(fixture->last->home_packages, (std::vector<script::package::PackageKey>{{"acme", "lib"}}));
  EXPECT_THAT(engine->isolate_ids(), ::testing::UnorderedElementsAre(IsolateId::main(),
                                                                     IsolateId::package("acme", "good", "1.0.0")));
  EXPECT_EQ(eval(*engine, IsolateId::package("acme", "good", "1.0.0"), "good"), "yes");
}

TEST_F(SessionScriptEngineTest, AnUnreadableLockLeavesTheRegistryProviderWithAnEmptyOne) {
  write("modules/main.js", "globalThis.fromMain = 1;\n");
  write("korvel.lock.json", "{\"packages\": [");
  auto fixture = std::make_shared<test::FixturePackageBackend>(registry);
  backend = fixture;
  test::LogCapture log;
  auto engine = make();
  ASSERT_TRUE(engine);
  EXPECT_THAT(log.text(), HasSubstr("warning korvel_core::session::runtime::script_engine::package_provider: Failed "
                                    "to load package lockfile for srv: Failed to parse"));
  EXPECT_EQ(fixture->last->solves, 1);
  EXPECT_THAT(notices, ElementsAre("Loaded 1 script module."));
}

// The user's modules load as one set: one that fails stops them all, and the
// one notice says which module failed, where (in the TypeScript as written)
// and that the modules did not load.
TEST_F(SessionScriptEngineTest, AMainModuleThatFailsLeavesTheMainIsolateAndSaysWhereAndWhy) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"a syntax error",
       {{"modules/main.ts", "export const a = 1;\n"}, {"modules/zbroken.ts", "const x = (1,;\n"}},
       {"[modules] your modules did not load \u2014 ", "zbroken.ts:1:"}},
      {"a runtime error at the top level, in TypeScript",
       {{"modules/main.ts", "interface P { x: number }\n\nconst p: P = { x: 1 };\n(null as any).go(p);\n"}},
       {"[modules] main.ts:4:", " failed, so your modules did not load:\n", "main.ts \u2014 uncaught TypeError:",
        "at main.ts:4:"}},
      {"an import of a name the module does not export",
       {{"modules/main.js", "import { nope } from './lib/tools.js';\nnope();\n"},
        {"modules/lib/tools.js", "export const yes = 1;\n"}},
       {"[modules] main.js:1:", "so your modules did not load", "nope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(server() / "modules");
    for (const auto& [path, text] : c.files) write(path, text);
    notices.clear();
    test::LogCapture log;
    // Not the process-wide one: that would outlive the V8 platform at exit.
    if (!transpiler) transpiler = std::make_shared<script::modules::TypeScriptTranspiler>();
    auto engine = make();
    ASSERT_TRUE(engine);
    ASSERT_EQ(notices.size(), 1u);
    for (const auto& part : c.said) EXPECT_THAT(notices[0], HasSubstr(part));
    EXPECT_THAT(notices[0], ::testing::Not(HasSubstr("package")));
    EXPECT_THAT(log.text(), HasSubstr("Failed to load main modules: failed to "));
    EXPECT_THAT(engine->isolate_ids(), ElementsAre(IsolateId::main()));
  }
}

// Code imports of installed packages: a copy whose handle exports were
// stripped, and a copy of a package that is installed in its own sandbox.
TEST_F(SessionScriptEngineTest, CodeImportsOfInstalledPackagesAreToldOnce) {
  write("modules/main.js", "import 'korvel://acme/tools';\nimport 'korvel://acme/shared';\n");
  write("korvel.lock.json", R"({"packages": [{"specifier": "korvel://acme/tools"}]})");
  registry->publish(published("tools", "1.0.0", "globalThis.tools = (globalThis.tools ?? 0) + 1;\n"));
  registry->publish(published("shared", "1.0.0", ""));
  registry->scrubbed.insert({"acme", "shared"});
  backend = std::make_shared<test::FixturePackageBackend>(registry);
  auto engine = make();
  ASSERT_TRUE(engine);
  EXPECT_THAT(notices,
              ElementsAre("[interop] korvel://acme/shared was code-imported, so its interop handle exports were "
                          "removed from this copy — import them from korvel:state/acme/shared, "
                          "korvel:events/acme/shared, or korvel:procedures/acme/shared instead.",
                          "[interop] you code-imported korvel://acme/tools, which is installed — this copy "
                          "duplicates the installed instance's side effects and cannot publish state or events. "
                          "Import types only, or read its published state.",
                          "Loaded 1 script module.", "Loaded 1 package: tools@1.0.0."));
  // The installed instance runs in its own isolate all the same.
  EXPECT_EQ(eval(*engine, IsolateId::package("acme", "tools", "1.0.0"), "tools"), "1");
}

TEST_F(SessionScriptEngineTest, WithoutAPackageBackendEachSandboxedPackageIsNamed) {
  write("korvel.lock.json", R"({"packages": [{"specifier": "korvel://acme/tools"}, {"specifier": "bad"}]})");
  auto engine = make();
  ASSERT_TRUE(engine);
  EXPECT_THAT(notices, ElementsAre("[package] tools not loaded: no package backend for this session",
                                   "[package] bad not loaded: no package backend for this session"));
}

TEST_F(SessionScriptEngineTest, InlineBodiesCompileRunWithTheirMatchesAndSendStrings) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  EXPECT_EQ(*engine->add_script(main, {"globalThis.seen = JSON.stringify(matches); 'nothing'.length"}), 0u);
  EXPECT_EQ(*engine->add_script(main, {"`say ${matches.who}`"}), 1u);
  EXPECT_EQ(*engine->add_script(main, {"throw new Error('boom')"}), 2u);

  // Errors name the body and its line as written, the wrapper not counted.
  auto compile = engine->add_script(main, {"1;\nlet = = 1;", "trigger 'hp'", false});
  ASSERT_FALSE(compile);
  EXPECT_EQ(compile.error().message(), "Failed to compile trigger 'hp': line 2: SyntaxError: Unexpected token '='");
  EXPECT_EQ(engine->add_script(IsolateId::package("a", "b", "1"), {"1"}).error().message(),
            "Isolate Package { owner: \"a\", name: \"b\", version: \"1\" } not found");

  auto three = captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}, {"waves", std::string("what")}});
  auto ran = engine->run_script(manager, main, 0, three, 0);
  ASSERT_TRUE(ran) << ran.error().full();
  EXPECT_TRUE(ran->is<ActionResult::Done>());
  EXPECT_EQ(eval(*engine, main, "seen"), R"({"0":"Bob waves","1":"Bob","2":"waves","what":"waves"})");
  EXPECT_TRUE(pending->empty()) << "a numeric completion value sends nothing";

  auto named = captures({{"x", std::nullopt}, {"Alice", std::string("who")}});
  ASSERT_TRUE(engine->run_script(manager, main, 1, named, 4));
  ASSERT_EQ(pending->size(), 1u);
  const auto* send = pending->front().get_if<RuntimeAction::SendUnlessCaptured>();
  ASSERT_NE(send, nullptr);

  auto thrown = engine->run_script(manager, main, 2, nullptr, 5);
  ASSERT_TRUE(thrown);
  ASSERT_TRUE(thrown->is<ActionResult::Message>()) << thrown->value.index() << " " << pending->size();
  EXPECT_EQ(thrown->get_if<ActionResult::Message>()->text, "Error: boom\n  at script:1:7");
  EXPECT_FALSE(setup->interop_depth(engine->runtime_of(main)->op_state()).value_or(0) != 0)
      << "the depth before the call is put back";

  EXPECT_EQ(engine->run_script(manager, main, 3, nullptr, 0).error().message(), "Script 3 not found");
  EXPECT_EQ(engine->call_javascript_function(manager, main, 0, nullptr, 0).error().message(), "Function 0 not found");

  // A body that never returns is ended by the call limit; the engine goes on.
  ASSERT_EQ(*engine->add_script(main, {"for (;;) {}"}), 3u);
  auto endless = engine->run_script(manager, main, 3, nullptr, 0);
  ASSERT_TRUE(endless);
  EXPECT_EQ(endless->get_if<ActionResult::Message>()->text, "script call ran longer than 500 ms and was stopped");
  EXPECT_EQ(eval(*engine, main, "'still here'"), "still here");
}

// A shut-down isolate fails its calls for the session to end on; a script
// error that merely reads the same is shown as any other.
TEST_F(SessionScriptEngineTest, CallsIntoAShutDownIsolateFailInsteadOfShowingAMessage) {
  termination = std::make_shared<engine::ScriptTermination>();
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  ASSERT_EQ(*engine->add_script(main, {"throw new Error('script runtime was shut down')"}), 0u);
  ASSERT_EQ(*engine->add_script(main, {"'fine'"}), 1u);
  auto look_alike = engine->run_script(manager, main, 0, nullptr, 0);
  ASSERT_TRUE(look_alike) << look_alike.error().full();
  ASSERT_TRUE(look_alike->is<ActionResult::Message>());
  EXPECT_EQ(look_alike->get_if<ActionResult::Message>()->text, "Error: script runtime was shut down\n  at script:1:7");

  termination->terminate();
  auto ended = engine->run_script(manager, main, 1, nullptr, 0);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::Terminated);
  EXPECT_EQ(ended.error().full(), "script runtime was shut down");
}

TEST_F(SessionScriptEngineTest, MatchesAreOwnDataPropertiesWhateverTheScriptChangedAndEveryShapeIsRight) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  // Setters on the prototype would catch an assignment; a definition passes them by.
  eval(*engine, main,
       "globalThis.caught = []; for (const k of ['0', '1', 'who']) Object.defineProperty(Object.prototype, k, "
       "{ set(v) { caught.push(k); }, configurable: true }); 'x'");
  ASSERT_EQ(*engine->add_script(main,
                                {"globalThis.seen = JSON.stringify(matches) + ' ' + "
                                 "(Object.getPrototypeOf(matches) === Object.prototype) + ' ' + "
                                 "Object.getOwnPropertyNames(matches).join(',')"}),
            0u);
  const auto function = register_function(
      *engine, main, "(m) => { globalThis.got = JSON.stringify(m) + ' ' + Object.getOwnPropertyNames(m).join(','); }");

  struct Case {
    std::vector<session::MatchCapture> list;
    std::string json;
    std::string names;
  };
  const std::vector<Case> cases = {
      {{{"Bob waves", std::nullopt}, {"Bob", std::string("who")}}, R"({"0":"Bob waves","1":"Bob","who":"Bob"})",
       "0,1,who"},
      // The same shape again, with other texts and characters beyond ASCII.
      {{{"Zoë nods", std::nullopt}, {"Zoë", std::string("who")}}, R"({"0":"Zoë nods","1":"Zoë","who":"Zoë"})",
       "0,1,who"},
      {{{"", std::nullopt}}, R"({"0":""})", "0"},
      {{}, "{}", ""},
      // A group named like a position or like the prototype is a property too.
      {{{"a", std::nullopt}, {"b", std::string("0")}, {"c", std::string("__proto__")}},
       R"({"0":"b","1":"b","2":"c","__proto__":"c"})", "0,1,2,__proto__"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures(c.list), 0));
    EXPECT_EQ(eval(*engine, main, "seen"), c.json + " true " + c.names);
    ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures(c.list), 0));
    EXPECT_EQ(eval(*engine, main, "got"), c.json + " " + c.names);
  }
  // More shapes than the isolate keeps functions for are made all the same.
  for (int i = 0; i < 300; ++i) {
    const std::string name = "g" + std::to_string(i);
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"x", std::nullopt}, {"y", name}}), 0));
    ASSERT_EQ(eval(*engine, main, "seen"), R"({"0":"x","1":"y",")" + name + R"(":"y"} true 0,1,)" + name);
  }
  EXPECT_EQ(eval(*engine, main, "caught.length"), "0");
}

// A firing assigns "matches" as an assignment in the script would: a setter
// a script put there sees the object, and neither its refusal nor the
// getter beside it keeps the body from running. What the bodies take their
// captures from cannot be replaced or removed by a script.
TEST_F(SessionScriptEngineTest, BodiesRunWhateverTheScriptsMadeOfTheGlobalMatches) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  ASSERT_EQ(*engine->add_script(main, {"globalThis.seen = matches[1] + ' ' + saw.join(',')"}), 0u);
  eval(*engine, main,
       "globalThis.saw = []; __korvel_matches = () => ['forged', 'forged']; delete globalThis.__korvel_matches; "
       "Object.defineProperty(globalThis, 'matches', { set(v) { saw.push(v[1]); throw new Error('no'); }, "
       "get() { return { 1: 'got' }; }, configurable: true }); 'x'");
  ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}}), 0));
  EXPECT_EQ(eval(*engine, main, "seen"), "got Bob");
  eval(*engine, main, "delete globalThis.matches; 'x'");
  ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{"Ann nods", std::nullopt}, {"Ann", std::nullopt}}), 0));
  EXPECT_EQ(eval(*engine, main, "seen"), "Ann Bob");
  // A setter that never returns is stopped as the body would be.
  eval(*engine, main, "Object.defineProperty(globalThis, 'matches', { set(v) { for (;;) {} }, configurable: true }); 'x'");
  auto endless = engine->run_script(manager, main, 0, captures({{"Ann nods", std::nullopt}}), 0);
  ASSERT_TRUE(endless && endless->is<ActionResult::Message>());
  EXPECT_EQ(endless->get_if<ActionResult::Message>()->text, "script call ran longer than 500 ms and was stopped");
}

// A capture's text reaches a body as its characters: ASCII as it is, other
// UTF-8 decoded (beyond the first plane as two units), and each ill-formed
// sequence as one U+FFFD, as the engine's own decoder replaces it.
TEST_F(SessionScriptEngineTest, CaptureTextsReachBodiesAsTheirCharacters) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  constexpr std::string_view kUnits =
      "Array.from({length: M.length}, (_, i) => M.charCodeAt(i).toString(16)).join(' ')";
  const std::string body = std::string(kUnits);
  ASSERT_EQ(*engine->add_script(main, {"const M = matches[0]; globalThis.seen = " + body}), 0u);
  const auto function =
      register_function(*engine, main, "(m) => { const M = m[0]; globalThis.got = " + body + "; }");

  struct Case {
    std::string text;
    std::string units;
  };
  const std::vector<Case> cases = {
      {"Bob says hello there", "42 6f 62 20 73 61 79 73 20 68 65 6c 6c 6f 20 74 68 65 72 65"},
      {"", ""},
      {"caf\xC3\xA9", "63 61 66 e9"},
      {"0123456789\xC3\xA9!", "30 31 32 33 34 35 36 37 38 39 e9 21"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "65e5 672c"},
      {"\xF0\x9F\x98\x80x", "d83d de00 78"},
      {"\xC2\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF", "80 20 ffff 20 dbff dfff"},
      // Ill-formed: cut short, a stray continuation, overlong forms, an
      // encoded surrogate, past U+10FFFF, a byte UTF-8 never uses.
      {"a\xC3", "61 fffd"},
      {"\xC3(", "fffd 28"},
      {"x\x80y", "78 fffd 79"},
      {"\xC0\xAF", "fffd fffd"},
      {"\xE0\x80\xAF", "fffd fffd fffd"},
      {"\xED\xA0\x80", "fffd fffd fffd"},
      {"\xF4\x90\x80\x80", "fffd fffd fffd fffd"},
      {"\xF0\x9F\x98", "fffd"},
      {"\xC3\xA9\xFF", "e9 fffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ASSERT_TRUE(engine->run_script(manager, main, 0, captures({{c.text, std::nullopt}}), 0));
    EXPECT_EQ(eval(*engine, main, "seen"), c.units);
    ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures({{c.text, std::nullopt}}), 0));
    EXPECT_EQ(eval(*engine, main, "got"), c.units);
  }
}

// Inline bodies against a user API whose members are fixed: free names are
// the API's members first, then globals, whatever form the body is
// compiled in (a body that declares or assigns a member's name keeps the
// dynamic form).
TEST_F(SessionScriptEngineTest, FreeNamesInBodiesAreTheApisMembersFirstThenGlobals) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  eval(*engine, main,
       "globalThis.reads = 0; globalThis.who = () => 'global'; globalThis.other = 'other';"
       "Object.defineProperty(globalThis, '__korvel_user_api', { value: Object.freeze({ who: () => 'api', "
       "get now() { return ++reads; } }), writable: false, configurable: false }); 'x'");
  struct Case {
    std::string body;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"out = who() + ' ' + other", "api other"},
      {"out = [now, now, reads].join()", "1,2,2"},
      {"function f() { return who(); } out = f()", "api"},
      {"out = (() => who())() + ({ who: 'a key' }).who + [...[who]].length", "apia key1"},
      {"{ let who = () => 'inner'; out = who(); }", "inner"},
      {"var who = 5; out = typeof who", "function"},
      {"who = 1; out = typeof who", "function"},
      {"out = [typeof delete who, typeof who].join()", "boolean,function"},
      {"out = eval('who()')", "api"},
      {"var { who } = { who: 1 }; out = typeof who", "function"},
      {"out = typeof now", "number"},
  };
  for (const auto& c : cases) {
    auto script = engine->add_script(main, std::string_view(c.body));
    ASSERT_TRUE(script) << c.body << ": " << script.error().full();
    auto ran = engine->run_script(manager, main, *script, nullptr, 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Done>()) << c.body;
    EXPECT_EQ(eval(*engine, main, "String(out)"), c.out) << c.body;
  }
  // The completion value is the body's: a string is sent, nothing else is.
  auto said = engine->add_script(main, std::string_view("if (who()) { 'say ' + who() }"));
  auto quiet = engine->add_script(main, std::string_view("if (who()) { 'say ' + who(); 0 } let x = 1;"));
  ASSERT_TRUE(said && quiet);
  const auto sent = pending->size();
  ASSERT_TRUE(engine->run_script(manager, main, *quiet, nullptr, 0));
  ASSERT_TRUE(engine->run_script(manager, main, *said, nullptr, 0));
  ASSERT_EQ(pending->size(), sent + 1);
  EXPECT_NE(pending->back().get_if<RuntimeAction::SendUnlessCaptured>(), nullptr);
  auto bad = engine->add_script(main, std::string_view("who(;"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to compile script: line 1: SyntaxError: Unexpected token ';'");
}

// What a body's script gives, whatever the body holds: its completion value
// (a string is sent), `this`, its declarations and the place of its errors
// in the body as written. A body compiled in any other form must give the
// same; where a failing expression stands in its statement is part of that.
TEST_F(SessionScriptEngineTest, EveryFormOfBodyCompletesDeclaresAndFailsAsItsScript) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  struct Case {
    std::string body;
    std::optional<std::string> sent;  // the completion value sent, if a string
    std::string after = "";            // an expression whose value the body set
    std::string value = "";
  };
  const std::vector<Case> cases = {
      {"'say ' + matches[1]", "say Bob"},
      {"n1 = 1; 'say a;b'", "say a;b", "n1", "1"},
      // A `;` in a template's code, its text and a nested function.
      {"`say ${[1, 2].map((n) => { const m = n; return `${m};`; }).join('')}`", "say 1;2;"},
      {"'say x';;", "say x"},
      {"'say x'; 0", std::nullopt},
      {"'say x';\n  n2 = 'two';\n", "two", "n2", "two"},
      {"this === globalThis ? 'say this' : 'not this'", "say this"},
      {"typeof arguments", "undefined"},
      {"(function () { return 'say inner'; })()", "say inner"},
      // A line break that ends a statement, a block, declarations, a label.
      {"'say one'\n'say two'", "say two"},
      {"{ 'say block' }", "say block"},
      {"function f1() { return 'f'; } 'say ' + f1()", "say f", "typeof f1", "function"},
      {"var v1 = 'say v'; v1", "say v", "v1", "say v"},
      {"let [q] = ['say q']; q", "say q", "typeof q", "undefined"},
      {"l1: 'say label'", "say label"},
      {"'say ' + 6 / 2", "say 3"},
      {"'say' // a comment", "say"},
      // Declarations alone complete with nothing.
      {"var v2 = 'say v2';", std::nullopt, "v2", "say v2"},
      {"if (false) 'say no';", std::nullopt},
  };
  for (const auto& c : cases) {
    auto script = engine->add_script(main, std::string_view(c.body));
    ASSERT_TRUE(script) << c.body << ": " << script.error().full();
    const auto sent_before = pending->size();
    auto ran = engine->run_script(manager, main, *script, captures({{"Bob waves", std::nullopt}, {"Bob", std::nullopt}}), 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Done>()) << c.body;
    if (c.sent) {
      ASSERT_EQ(pending->size(), sent_before + 1) << c.body;
      const auto* send = pending->back().get_if<RuntimeAction::SendUnlessCaptured>();
      ASSERT_NE(send, nullptr) << c.body;
      EXPECT_EQ(*send->text, *c.sent) << c.body;
    } else {
      EXPECT_EQ(pending->size(), sent_before) << c.body;
    }
    if (!c.after.empty()) {
      EXPECT_EQ(eval(*engine, main, "String(" + c.after + ")"), c.value) << c.body;
    }
  }
  // A failing body names the place in the body, as written: for a name
  // that is not defined, the start of its statement.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"nope(); 1", "ReferenceError: nope is not defined\n  at script:1:1"},
      {"1;\n  'x', nope()", "ReferenceError: nope is not defined\n  at script:2:3"},
      {"throw new Error('boom')", "Error: boom\n  at script:1:7"},
  };
  for (const auto& [body, text] : failures) {
    auto script = engine->add_script(main, std::string_view(body));
    ASSERT_TRUE(script) << body;
    auto ran = engine->run_script(manager, main, *script, nullptr, 0);
    ASSERT_TRUE(ran && ran->is<ActionResult::Message>()) << body;
    EXPECT_EQ(ran->get_if<ActionResult::Message>()->text, text) << body;
  }
  // A statement that only a function's body may hold is refused.
  auto returned = engine->add_script(main, std::string_view("return 'x'"));
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error().message(), "Failed to compile script: line 1: SyntaxError: Illegal return statement");
}

TEST_F(SessionScriptEngineTest, MicrotasksOfABodyThatThrewRunAtTheNextPoll) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  while (engine->poll_event_loop().state == engine::EventLoopPoll::State::Done) {
  }
  ASSERT_EQ(*engine->add_script(main, {"Promise.resolve().then(() => { globalThis.later = 'ran'; }); throw 1;"}), 0u);
  ASSERT_EQ(*engine->add_script(main, {"Promise.resolve().then(() => { globalThis.after = 'ran'; }); 0"}), 1u);
  ASSERT_TRUE(engine->run_script(manager, main, 0, nullptr, 0));
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  EXPECT_EQ(eval(*engine, main, "globalThis.later"), "ran");
  ASSERT_TRUE(engine->run_script(manager, main, 1, nullptr, 0));
  EXPECT_EQ(eval(*engine, main, "globalThis.after"), "ran") << "run with the call";
  // A body that settled within its call leaves the next poll nothing to run.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);
}

TEST_F(SessionScriptEngineTest, PlatformEventsReachTheirSubscribersInOrderWhateverTheCase) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  const auto first = register_function(*engine, main, "(m) => { globalThis.got = [m[0], m.event, m[1], m.payload]; }");
  const auto second = register_function(*engine, main, "(m) => { globalThis.second = JSON.parse(m.payload).text; }");
  (*engine->event_subscribers())["sys:receive"] = {{main, first}, {main, second}};

  EXPECT_TRUE(engine->has_event_subscribers("sys:receive"));
  EXPECT_TRUE(engine->has_event_subscribers("SYS:Receive"));
  EXPECT_FALSE(engine->has_event_subscribers("sys:send"));
  EXPECT_TRUE(engine->host_emit("sys:send", "{}").empty());

  auto actions = engine->host_emit("Sys:Receive", R"({"text":"hello"})");
  ASSERT_EQ(actions.size(), 2u);
  for (auto& action : actions) {
    const auto* call = action.get_if<RuntimeAction::CallJsFunction>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->depth, 0u);
    ASSERT_TRUE(engine->call_javascript_function(manager, call->isolate, call->function, call->captures, 0));
  }
  EXPECT_EQ(eval(*engine, main, "got.join('|')"), R"(Sys:Receive|Sys:Receive|{"text":"hello"}|{"text":"hello"})");
  EXPECT_EQ(eval(*engine, main, "second"), "hello");
}

TEST_F(SessionScriptEngineTest, PollingRunsOnlyWokenOrDueIsolatesAndReportsTheFirstError) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  // Right after construction every isolate is polled once.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);

  eval(*engine, main, "globalThis.fired = 'no'; setTimeout(() => { fired = 'yes'; }, 60); 'x'");
  engine->mark_isolate_ready(main);
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);
  ASSERT_TRUE(engine->next_timer_deadline());
  std::this_thread::sleep_until(*engine->next_timer_deadline() + 5ms);
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  EXPECT_EQ(eval(*engine, main, "fired"), "yes");
  EXPECT_FALSE(engine->next_timer_deadline());

  eval(*engine, main, "setTimeout(() => { throw new TypeError('late'); }, 0); 'x'");
  std::this_thread::sleep_for(2ms);
  engine->mark_isolate_ready(main);
  auto failed = engine->poll_event_loop();
  ASSERT_EQ(failed.state, engine::EventLoopPoll::State::Failed);
  EXPECT_THAT(failed.error->full(), HasSubstr("late"));
}

// A trigger body that settles within its call is not polled for; one that
// leaves work behind is, whether it ran as a body or as a function.
TEST_F(SessionScriptEngineTest, AFiringIsPolledForWhenItLeavesWorkBehind) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  while (engine->poll_event_loop().state == engine::EventLoopPoll::State::Done) {
  }
  auto fire = [&](std::string_view body) {
    auto script = engine->add_script(main, body);
    EXPECT_TRUE(script && engine->run_script(manager, main, *script, nullptr, 0)) << body;
  };
  auto poll_until_idle = [&] {
    std::optional<Error> failure;
    for (int i = 0; i < 200 && engine->next_timer_deadline(); ++i) {
      std::this_thread::sleep_until(*engine->next_timer_deadline() + 1ms);
      auto poll = engine->poll_event_loop();
      if (poll.error && !failure) failure = poll.error;
    }
    return failure;
  };

  fire("globalThis.settled = 1;");
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);

  fire("setTimeout(() => { globalThis.later = 'ran'; }, 0);");
  auto after_timer = engine->poll_event_loop();
  EXPECT_NE(after_timer.state, engine::EventLoopPoll::State::Pending);
  EXPECT_FALSE(poll_until_idle());
  EXPECT_EQ(eval(*engine, main, "globalThis.later"), "ran");

  fire("Promise.reject(new Error('nobody caught this'));");
  auto rejected = engine->poll_event_loop();
  ASSERT_EQ(rejected.state, engine::EventLoopPoll::State::Failed);
  EXPECT_THAT(rejected.error->full(), HasSubstr("nobody caught this"));

  // Clearing the only timer is seen at once, so the idle wait sleeps on.
  fire("globalThis.handle = setTimeout(() => {}, 60000);");
  (void)engine->poll_event_loop();
  EXPECT_TRUE(engine->next_timer_deadline());
  fire("clearTimeout(globalThis.handle);");
  (void)engine->poll_event_loop();
  EXPECT_FALSE(engine->next_timer_deadline());

  const auto function = register_function(*engine, main, "(m) => { setTimeout(() => { globalThis.called = m[0]; }, 0); }");
  auto captures = std::make_shared<session::CaptureList>();
  captures->push_back({session::CaptureText("from the line"), std::nullopt});
  ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures, 0));
  (void)engine->poll_event_loop();
  EXPECT_FALSE(poll_until_idle());
  EXPECT_EQ(eval(*engine, main, "globalThis.called"), "from the line");
}

TEST_F(SessionScriptEngineTest, CallbacksMintedBeforeARebuildAreDropped) {
  auto first = make();
  ASSERT_TRUE(first);
  const auto old_instance = *first->instance_of(IsolateId::main());
  first.reset();
  auto engine = make();
  ASSERT_TRUE(engine);
  EXPECT_GT(*engine->instance_of(IsolateId::main()), old_instance);

  test::LogCapture log;
  auto link = engine->invoke_link_callback(IsolateId::main(), old_instance, 0, false, false, false);
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is<ActionResult::Done>());
  EXPECT_THAT(log.text(), HasSubstr(fmt::format("Dropping link callback into Main: minted by isolate instance {}, live "
                                                "instance is {} (the line outlived an engine rebuild)",
                                                old_instance, *engine->instance_of(IsolateId::main()))));
  ASSERT_TRUE(engine->invoke_link_callback(IsolateId::package("a", "b", "1"), 1, 0, false, false, false));
  EXPECT_THAT(log.text(), HasSubstr("Dropping link callback into Package { owner: \"a\", name: \"b\", version: "
                                    "\"1\" }: the isolate no longer exists (the line outlived its package)"));
  ASSERT_TRUE(engine->execute_javascript_function(IsolateId::main(), nullptr, old_instance, {}));
  EXPECT_THAT(log.text(), HasSubstr("(widget outlived an engine rebuild)"));

  engine->set_is_captured(IsolateId::main(), true);
  EXPECT_TRUE(engine->get_is_captured(IsolateId::main()));
  EXPECT_FALSE(engine->get_is_captured(IsolateId::package("a", "b", "1")));
}

class InspectorEndpointTest : public SessionScriptEngineTest {
 protected:
  void SetUp() override { ::setenv("KORVEL_SCRIPT_INSPECTOR", "", 1); }
  void TearDown() override { ::unsetenv("KORVEL_SCRIPT_INSPECTOR"); }
};

TEST_F(InspectorEndpointTest, AnOpenEndpointIsRegisteredUntilItsEngineIsDropped) {
  test::LogCapture log;
  auto first = make(9101);
  auto second = make(9102);
  ASSERT_TRUE(first && second);
  const auto a = runtime::registry::get_inspector_address(9101);
  const auto b = runtime::registry::get_inspector_address(9102);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, first->inspector_address());
  EXPECT_NE(a->port(), b->port());
  EXPECT_TRUE(a->address().is_loopback());
  const std::string at = fmt::format("127.0.0.1:{}", a->port());
  EXPECT_THAT(log.text(), HasSubstr(fmt::format(
                              "Script inspector for session 9101 listening at {} -- debug with: korvel_inspector {}",
                              at, at)));
  // The token is in the target list, never in the log.
  auto list = nlohmann::json::parse(script::inspector::test::http_get(*a, "/json", at).body, nullptr, false);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  const std::string ws = list[0]["webSocketDebuggerUrl"];
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr(ws.substr(ws.rfind('/') + 1))));

  // Dropped (as at a reload with the endpoint off), the entry goes: its port
  // is free for anyone now.
  first.reset();
  EXPECT_FALSE(runtime::registry::get_inspector_address(9101));
  EXPECT_EQ(runtime::registry::get_inspector_address(9102), b);
  second.reset();
  EXPECT_FALSE(runtime::registry::get_inspector_address(9102));
}

}  // namespace
}  // namespace korvel::session_engine
