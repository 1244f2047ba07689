// A session's script engine built from real files in a temporary home: its
// isolates, the packages they load and the notices that tell of them. The
// calls the runtime makes into an engine are tested in
// session_script_engine_calls_test.cc, the inline bodies in
// session_script_engine_bodies_test.cc and the inspector endpoint in
// session_script_engine_inspector_test.cc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/package_plan/version_floor.h"
#include "core/session_engine/session_script_engine_fixture.h"
#include "script/modules/memory_package_provider.h"
#include "support/log_capture.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using script::modules::test::make_package;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test_support::SessionScriptEngineTest;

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

}  // namespace
}  // namespace korvel::session_engine
