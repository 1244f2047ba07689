// Loading a module set: the graph is fetched, linked and evaluated as one,
// with the event loop running under a top-level await.

#include <gtest/gtest.h>

#include "script/js_runtime/fixture_module_host.h"
#include "script/js_runtime/runtime_test_support.h"

namespace korvel::script::js_runtime {
namespace {

using testing::FixtureModuleHost;

class ModuleLoadingTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The test keeps its own share of the host, so it can add modules before a load and read the
    // list of fetched URLs after it.
    host = std::make_shared<FixtureModuleHost>();
    // Each step of main.js appends to the global log, so the joined log gives the order of
    // evaluation. The 20 ms timer leaves a gap at the await in which a sibling module can run.
    host->add("file:///mods/main.js", R"(import data from './data.json';
import { later } from './timer.js';
globalThis.log = ['main:' + data.name];
log.push('awaited:' + await later(20));
const dynamic = await import('./dyn.js');
log.push('dynamic:' + dynamic.answer);
log.push('meta:' + import.meta.url);
)");
    host->add("file:///mods/timer.js",
              "export const later = (ms) => new Promise((resolve) => setTimeout(() => resolve('tick'), ms));\n");
    host->add("file:///mods/dyn.js", "export const answer = 42;\n");
    host->add("file:///mods/data.json", R"({"name": "hero", "level": 3})");
    host->add("file:///mods/second.js", "log.push('second');\n");
    host->add("file:///mods/broken.js", "log.push('broken');\nconst x = {;\n");
    host->add("file:///mods/throws.js", "log.push('throws');\nnull.f();\n");
  }

  std::unique_ptr<ScriptRuntime> runtime() {
    ScriptRuntimeOptions options;
    options.module_host = host;
    return make_runtime(std::move(options));
  }

  std::shared_ptr<FixtureModuleHost> host;
};

TEST_F(ModuleLoadingTest, EmptySetLoadsAnEmptyMainModule) {
  auto rt = runtime();
  auto report = rt->load_modules({});
  ASSERT_TRUE(report) << report.error().full();
  EXPECT_TRUE(report->modules.empty());
  // Nothing is fetched from the host for an empty set, although the load itself succeeds.
  EXPECT_TRUE(host->loaded.empty());
}

TEST_F(ModuleLoadingTest, GraphWithTopLevelAwaitTimerDynamicAndJsonImports) {
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/main.js", "file:///mods/second.js"}, {}});
  ASSERT_TRUE(report) << format_script_error(report.error());
  // The report lists the two modules that were asked for, not the five that the graph and the
  // dynamic import fetch in the end.
  ASSERT_EQ(report->modules.size(), 2u);
  EXPECT_EQ(report->modules[0].specifier, "file:///mods/main.js");
  EXPECT_FALSE(report->modules[0].is_package_specifier);
  // A sibling that does not import the awaiting module does not wait for it.
  EXPECT_EQ(eval(*rt, "log.join('|')"),
            "main:hero|second|awaited:tick|dynamic:42|meta:file:///mods/main.js");
  // Each module is fetched once, in graph order.
  EXPECT_EQ(host->loaded, (std::vector<std::string>{"file:///mods/main.js", "file:///mods/second.js",
                                                    "file:///mods/data.json", "file:///mods/timer.js",
                                                    "file:///mods/dyn.js"}));
}

// main.js is valid and comes first in the set, and its body would define the log. That the log is
// still undefined afterwards shows that the whole graph is compiled before any module is
// evaluated.
TEST_F(ModuleLoadingTest, SyntaxErrorInOneModuleFailsTheSetBeforeAnythingRuns) {
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/main.js", "file:///mods/broken.js"}, {}});
  ASSERT_FALSE(report);
  // message() is the outer context alone, while full() appends the cause after a colon. The
  // formatted text drops the context and shows the script exception with its position.
  EXPECT_EQ(report.error().message(), "failed to load korvel module set");
  EXPECT_EQ(report.error().full(), "failed to load korvel module set: Uncaught SyntaxError: Unexpected token ';'");
  EXPECT_EQ(format_script_error(report.error()),
            "broken.js \u2014 uncaught SyntaxError:\n  Unexpected token ';'\n  at broken.js:2:12");
  EXPECT_EQ(eval(*rt, "typeof log"), "undefined");
}

// A user's other modules are not held hostage by one import: the module
// that makes it is left out, told which import failed, and the rest run.
TEST_F(ModuleLoadingTest, UnresolvableImportFailsOnlyItsOwnModule) {
  host->add("file:///mods/missing.js", "import './nowhere.js';\nglobalThis.ran = true;\n");
  host->add("file:///mods/first.js", "globalThis.log = ['first'];\n");
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/missing.js", "file:///mods/first.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  // The load as a whole succeeds, so a module left out is found through skipped_modules() and not
  // through the returned error.
  ASSERT_EQ(rt->skipped_modules().size(), 1u);
  EXPECT_EQ(rt->skipped_modules()[0].url, "file:///mods/missing.js");
  EXPECT_EQ(rt->skipped_modules()[0].error.full(),
            "the import of \"./nowhere.js\" in missing.js failed: module not found: file:///mods/nowhere.js");
  // The assignment to ran follows the import in missing.js. It stays undefined because a module
  // with an unresolved import is not evaluated at all, not even in part.
  EXPECT_EQ(eval(*rt, "typeof ran"), "undefined");
  EXPECT_EQ(eval(*rt, "log.join('|')"), "first");
}

// The log ends as first|throws: throws.js pushes its entry and then fails, and second.js, which
// would have added a third, is not reached. Evaluation is not rolled back, so what ran before the
// failure stays in the global object. This differs from a syntax error, which stops the set before
// the first module runs.
TEST_F(ModuleLoadingTest, ThrowingModuleStopsTheRestAndEarlierOnesKeepTheirEffects) {
  host->add("file:///mods/first.js", "globalThis.log = ['first'];\n");
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/first.js", "file:///mods/throws.js", "file:///mods/second.js"}, {}});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "failed to evaluate korvel module set");
  EXPECT_EQ(format_script_error(report.error()),
            "throws.js \u2014 uncaught TypeError:\n  Cannot read properties of null (reading 'f')\n  at throws.js:2:6");
  EXPECT_EQ(eval(*rt, "log.join('|')"), "first|throws");
  // The runtime goes on after a failed load.
  EXPECT_EQ(eval(*rt, "String(6 * 7)"), "42");
}

TEST_F(ModuleLoadingTest, ErrorPositionsAreMappedThroughTheLoadersSourceMap) {
  // Generated line 3 column 1 comes from line 8 column 5 of the source.
  host->add("file:///mods/typed.ts", "\n\nthrow new Error('typed');\n",
            R"({"version":3,"sources":["typed.ts"],"names":[],"mappings":";;AAOI"})");
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/typed.ts"}, {}});
  ASSERT_FALSE(report);
  EXPECT_EQ(format_script_error(report.error()), "typed.ts \u2014 uncaught Error:\n  typed\n  at typed.ts:8:5");
}

// The module is imported once under the redirecting URL and once under the URL it leads to.
// Comparing the two strings would succeed even for two instances, since both hold the same text;
// the count of 1 is what proves that the body ran once. import.meta.url gives the URL found, not
// the one asked for.
TEST_F(ModuleLoadingTest, RedirectedModuleIsOneInstanceUnderItsFoundUrl) {
  host->add("korvel-pkg:///demo/tools/1.0.0/mod.js", "export const where = import.meta.url;\nglobalThis.count = (globalThis.count ?? 0) + 1;\n");
  host->redirect("korvel:///demo/tools", "korvel-pkg:///demo/tools/1.0.0/mod.js");
  host->add("file:///mods/a.js",
            "import { where } from 'korvel:///demo/tools';\n"
            "import { where as again } from 'korvel-pkg:///demo/tools/1.0.0/mod.js';\n"
            "globalThis.seen = where + ' ' + (where === again);\n");
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/a.js"}, {}});
  ASSERT_TRUE(report) << format_script_error(report.error());
  EXPECT_EQ(eval(*rt, "seen + ' ' + count"), "korvel-pkg:///demo/tools/1.0.0/mod.js true 1");
}

// The same broken.js that fails a whole set when listed in it only rejects the promise of a
// dynamic import. The script catches both failures and goes on, so the load succeeds. The last
// entry is true because a repeated import of one URL gives the same namespace object.
TEST_F(ModuleLoadingTest, DynamicImportFailuresRejectInsideTheScript) {
  host->add("file:///mods/dynamic.js", R"(
globalThis.results = [];
try { await import('./broken.js'); } catch (e) { results.push(e.name + ': ' + e.message); }
try { await import('./absent.js'); } catch (e) { results.push(e.name + ': ' + e.message); }
const again = await import('./dyn.js');
const twice = await import('./dyn.js');
results.push(String(again === twice));
)");
  auto rt = runtime();
  auto report = rt->load_modules({{"file:///mods/dynamic.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  EXPECT_EQ(eval(*rt, "results.join('|')"),
            "SyntaxError: Unexpected token ';'|Error: module not found: file:///mods/absent.js|true");
}

// The promise has no timer or other pending work that could settle it, so the event loop runs dry
// while the module still waits. The load must notice this and return an error.
TEST_F(ModuleLoadingTest, TopLevelAwaitOnNothingFailsInsteadOfHanging) {
  host->add("file:///mods/stuck.js", "await new Promise(() => {});\n");
  auto rt = runtime();
  const auto start = std::chrono::steady_clock::now();
  auto report = rt->load_modules({{"file:///mods/stuck.js"}, {}});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().full(),
            "failed to evaluate korvel module set: a top-level await never settles: nothing is left for it to wait on");
  // The bound tells an early answer from one that merely came when some longer time limit ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The second call is refused even though it names the same module and the first load succeeded.
// The refusal is an ordinary error result, so loading another set takes another runtime.
TEST_F(ModuleLoadingTest, ModulesLoadOncePerRuntime) {
  auto rt = runtime();
  ASSERT_TRUE(rt->load_modules({{"file:///mods/dyn.js"}, {}}));
  auto again = rt->load_modules({{"file:///mods/dyn.js"}, {}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "the module set of this runtime is already loaded");
}

}  // namespace
}  // namespace korvel::script::js_runtime
