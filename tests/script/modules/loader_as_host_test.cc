// A runtime that loads through the module loader: a TypeScript graph on
// disk with top-level await, a timer, a dynamic import, a JSON import and a
// package, and every error position reported in the TypeScript source.

#include "script/modules/script_module_loader.h"

#include <fstream>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "script/modules/local_http_server.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/module_url.h"
#include "script/modules/typescript_transpiler.h"
#include "script/js_runtime/runtime_test_support.h"
#include "script/js_runtime/v8_platform.h"

namespace korvel::script::modules {
namespace {

// The report's view of the packages the provider fetched.
class FetchedPackages final : public js_runtime::ResolvedPackageLookup {
 public:
  explicit FetchedPackages(std::shared_ptr<test::MemoryPackageProvider> provider) : provider_(std::move(provider)) {}
  std::optional<js_runtime::LoadedPackageInfo> get_resolved(const package::PackageKey& key) const override {
    // get_cached wants an exact version and this lookup has just the key, so the one version the
    // fixture adds is named here. Before resolve_package has fetched that version the answer is
    // nullopt. A test that loads another version must add it to this list.
    for (const auto* version : {"1.2.0"}) {
      if (auto package = provider_->get_cached(key, version)) {
        return js_runtime::LoadedPackageInfo{package->version, package->integrity, package->manifest.params,
                                 package->manifest.hosts, package->manifest.permissions};
      }
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<test::MemoryPackageProvider> provider_;
};

// Every module of the graph. The TypeScript keeps its types on lines of
// their own and is indented by two, so a position that is not mapped back
// through the source map shows a different line or column.
constexpr std::string_view kMain = R"TS(import config from './config.json';
import { later } from './timer.ts';

interface Entry {
  what: string;
}
declare global {
  var log: string[];
}
globalThis.log = [`config:${config.name}`];
const tick: string = await later(10);
log.push(`awaited:${tick}`);
const lazy: typeof import('./lazy.ts') = await import('./lazy.ts');
log.push(`lazy:${lazy.answer(2)}`);
log.push(`meta:${import.meta.url}`);
)TS";

// The promise settles from a timer, so the top-level await in main.ts can finish only if timers
// run while the set is still loading.
constexpr std::string_view kTimer = R"TS(export function later(ms: number): Promise<string> {
  return new Promise<string>((resolve) => setTimeout(() => resolve('tick'), ms));
}
)TS";

// answer(2) gives 2 * 21 = 42, the number the log shows. The type alias on the first line has to
// be erased before V8 can run this.
constexpr std::string_view kLazy = R"TS(type Doubler = (n: number) => number;
export const answer: Doubler = (n) => n * 21;
)TS";

constexpr std::string_view kBroken = R"TS(type Room = { name: string };
export const room: Room = { name: 'Temple' ;
)TS";

// Stack positions are asserted against this text, so its lines and indentation must not shift. In
// hit the 'new' is at 8:11, in recall at 14:9, and onTick calls hit at 17:35. With hp 3 and by 5
// the difference is -2, so onTick throws. The await in recall puts its throw in a later microtask,
// after the caller has gone on.
constexpr std::string_view kFaults = R"TS(interface Hero {
  name: string;
  hp: number;
}

export function hit(hero: Hero, by: number): void {
  if (hero.hp - by < 0) {
    throw new RangeError(`${hero.name} has only ${hero.hp} hp`);
  }
}

export async function recall(where: string): Promise<never> {
  await null;
  throw new Error(`no way to ${where}`);
}

export const onTick = (): void => hit({ name: 'Ada', hp: 3 }, 5);
)TS";

constexpr std::string_view kTopLevelThrow = R"TS(type Exit = 'north' | 'south';
const exits: Exit[] = ['north'];

if (exits.length < 2) {
  throw new Error(`only ${exits.length} exit`);
}
)TS";

// The transpiler is shared by the suite, while the module files and the provider are made anew in
// SetUp for one test. runtime() hands out that provider, so it must be called after SetUp.
class LoaderAsHostTest : public testing::RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    // V8 needs its platform before an isolate is created, so this precedes the transpiler and the
    // runtimes.
    js_runtime::ensure_v8_platform();
    transpiler_ = std::make_shared<TypeScriptTranspiler>();
  }
  static void TearDownTestSuite() { transpiler_.reset(); }

  void SetUp() override {
    RuntimeTest::SetUp();
    mods = home() / "mods";
    std::filesystem::create_directories(mods);
    // The faulty files can lie beside the good ones because nothing main.ts imports leads to them.
    write("main.ts", kMain);
    write("timer.ts", kTimer);
    write("lazy.ts", kLazy);
    write("config.json", R"({"name": "hero"})");
    write("broken.ts", kBroken);
    write("faults.ts", kFaults);
    write("top_level_throw.ts", kTopLevelThrow);
    // The import sits inside a function, so this module itself loads and broken.ts causes a
    // failure first when load() is called.
    write("loads_broken.ts", "export const load = (): Promise<unknown> => import('./broken.ts');\n");
    provider = std::make_shared<test::MemoryPackageProvider>();
    provider->add(test::make_package("demo", "tools", "1.2.0",
                                     {{"mod.ts", "const n: number = 1;\nglobalThis.tools = n;\n"}}));
  }

  // Binary mode keeps '\n' as written on every platform. The temporary stream closes at the end of
  // the statement, so the text is in the file before a loader reads it.
  void write(const std::string& name, std::string_view text) {
    std::ofstream(mods / name, std::ios::binary) << text;
  }
  std::string url(const std::string& name) const { return file_url_from_path(mods / name); }

  // Overwrites working_dir, transpiler and package_provider in the argument; other fields, such as
  // allow_https, pass through. The loader and the report's lookup share one provider, which is how
  // the report finds a package the loader fetched. host keeps the latest loader, so a test can ask
  // it for source maps or a resolution.
  std::unique_ptr<js_runtime::ScriptRuntime> runtime(ModuleLoaderOptions loader = {}) {
    loader.working_dir = home();
    loader.transpiler = transpiler_;
    loader.package_provider = provider;
    host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    js_runtime::ScriptRuntimeOptions options;
    options.module_host = host;
    options.package_provider = std::make_shared<FetchedPackages>(provider);
    return make_runtime(std::move(options));
  }

  std::filesystem::path mods;
  std::shared_ptr<test::MemoryPackageProvider> provider;
  std::shared_ptr<ScriptModuleLoader> host;
  static std::shared_ptr<TypeScriptTranspiler> transpiler_;
};
std::shared_ptr<TypeScriptTranspiler> LoaderAsHostTest::transpiler_;

TEST_F(LoaderAsHostTest, LoadsTheTypeScriptGraphAndReportsIt) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  auto report = rt->load_modules({{url("main.ts")}, {"korvel://demo/tools"}});
  ASSERT_TRUE(report) << js_runtime::format_script_error(report.error());
  // The order of the entries is the order of execution: the JSON import is ready before the body
  // starts, and the awaited timer fires before the dynamic import begins.
  EXPECT_EQ(eval(*rt, "log.join('|')"),
            "config:hero|awaited:tick|lazy:42|meta:" + url("main.ts"));
  EXPECT_EQ(eval(*rt, "String(globalThis.tools)"), "1");

  // The two requested roots are reported; timer.ts, lazy.ts and config.json came in as imports and
  // do not appear.
  ASSERT_EQ(report->modules.size(), 2u);
  EXPECT_EQ(report->modules[0], (js_runtime::LoadedModuleInfo{url("main.ts"), std::nullopt, false}));
  EXPECT_EQ(report->modules[1].specifier, "korvel://demo/tools");
  EXPECT_TRUE(report->modules[1].is_package_specifier);
  ASSERT_TRUE(report->modules[1].package);
  EXPECT_EQ(report->modules[1].package->version, "1.2.0");
  std::size_t count = 0;
  std::vector<std::string> labels;
  js_runtime::fold_load_report(report->modules, count, labels);
  // Of the two entries the user module is counted, while the package becomes a label.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(labels, std::vector<std::string>{"tools@1.2.0"});
  // The TypeScript modules left their maps with the loader.
  EXPECT_TRUE(host->get_source_map(url("timer.ts")));
  EXPECT_FALSE(host->get_source_map(url("config.json")));
}

TEST_F(LoaderAsHostTest, SyntaxErrorInOneModuleFailsTheSetAtItsTypeScriptPosition) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // main.ts would load by itself. Naming it ahead of the broken file shows that one bad member
  // stops the whole set before evaluation, so even the log that main.ts sets up first is never
  // created.
  auto report = rt->load_modules({{url("main.ts"), url("broken.ts")}, {}});
  ASSERT_FALSE(report);
  const std::string expected = "failed to load korvel module set: ',' expected at " + url("broken.ts") + ":2:44";
  EXPECT_EQ(report.error().full(), expected);
  // Not a script exception: the user sees the error's own text.
  EXPECT_EQ(js_runtime::format_script_error(report.error()), expected);
  EXPECT_EQ(eval(*rt, "typeof log"), "undefined") << "nothing of the set ran";
}

TEST_F(LoaderAsHostTest, ThrowAtTopLevelNamesTheTypeScriptLine) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // This module compiles and links, so the error comes from evaluation. message() carries just the
  // outer context, while the formatted text shows the thrown error with a short file name.
  auto report = rt->load_modules({{url("top_level_throw.ts")}, {}});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message(), "failed to evaluate korvel module set");
  EXPECT_EQ(js_runtime::format_script_error(report.error()),
            "top_level_throw.ts \u2014 uncaught Error:\n  only 1 exit\n  at top_level_throw.ts:5:9");
}

TEST_F(LoaderAsHostTest, ErrorsOutOfTheEventLoopNameTheTypeScriptSource) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  write("uses_faults.ts", R"TS(import { onTick, recall } from './faults.ts';

setTimeout(onTick, 1);
setTimeout((): void => {
  void recall('the temple');
}, 2);
)TS");
  // Loading succeeds because the module body merely schedules two timers; their failures come out
  // of drain() later.
  auto report = rt->load_modules({{url("uses_faults.ts")}, {}});
  ASSERT_TRUE(report) << js_runtime::format_script_error(report.error());

  // A throw in a timer callback.
  auto thrown = drain(*rt);
  // drain() returns at the first uncaught error and can be called again. The delays of 1 and 2 ms
  // fix the order: the timer's throw, then the rejection, then Idle.
  ASSERT_FALSE(thrown);
  // The innermost frame comes first: hit at 8:11, then its caller onTick at 17:35.
  EXPECT_EQ(js_runtime::format_script_error(thrown.error()),
            "faults.ts \u2014 uncaught RangeError:\n"
            "  Ada has only 3 hp\n"
            "  at faults.ts:8:11\n"
            "  at faults.ts:17:35");
  // A rejection nobody handles.
  auto rejected = drain(*rt);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(js_runtime::format_script_error(rejected.error()),
            "faults.ts \u2014 uncaught Error:\n  no way to the temple\n  at faults.ts:14:9");
  auto idle = drain(*rt);
  ASSERT_TRUE(idle) << js_runtime::format_script_error(idle.error());
  EXPECT_EQ(*idle, js_runtime::LoopState::Idle);
}

TEST_F(LoaderAsHostTest, DynamicImportOfABrokenModuleRejectsWithItsPosition) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  write("try_broken.ts", R"TS(import { load } from './loads_broken.ts';
globalThis.outcome = 'pending';
load().then(
  () => { globalThis.outcome = 'loaded'; },
  (e: Error) => { globalThis.outcome = `${e.name}: ${e.message}`; },
);
)TS");
  auto report = rt->load_modules({{url("try_broken.ts")}, {}});
  ASSERT_TRUE(report) << js_runtime::format_script_error(report.error());
  // The script does not await load(), so its promise may still be pending when load_modules
  // returns; draining settles it before outcome is read.
  auto idle = drain(*rt);
  ASSERT_TRUE(idle) << js_runtime::format_script_error(idle.error());
  // The script gets the position without the "failed to load korvel module set" prefix that
  // load_modules puts on its own errors.
  EXPECT_EQ(eval(*rt, "globalThis.outcome"), "Error: ',' expected at " + url("broken.ts") + ":2:44");
}

TEST_F(LoaderAsHostTest, ResolutionAndLoadingRefusalsReachTheImportingScript) {
  ModuleLoaderOptions loader;
  loader.allow_https = false;
  auto rt = runtime(std::move(loader));
  ASSERT_TRUE(rt);
  auto report = rt->load_modules({});
  ASSERT_TRUE(report);
  // A bare name is refused in the loader's own words, naming the referrer.
  auto bare = host->resolve("left-pad", "file:///test/eval.js", js_runtime::ResolutionKind::DynamicImport);
  ASSERT_FALSE(bare);
  struct Row {
    std::string code;
    std::string outcome;
  };
  // The left-pad row takes its text from the resolve() call above, so it checks that the loader's
  // message reaches the script unchanged. That holds only while the referrer given there matches
  // the one the evaluated code has.
  const Row rows[] = {
      {"import('korvel:states/x')", "Error: unknown module korvel:states/x \u2014 did you mean korvel:state/\u2026?"},
      {"import('left-pad')", "Error: " + bare.error().full()},
      {"import('" + url("missing.ts") + "')",
       "Error: failed to read module " + (mods / "missing.ts").string() + ": No such file or directory (os error 2)"},
      {"import('https://example.invalid/x.ts')", "Error: https imports are disabled: https://example.invalid/x.ts"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // Setting outcome back to 'pending' keeps the previous row's result from passing for this one.
    // The trailing 'started' makes eval return a plain string instead of the promise, which
    // settles in the drain below.
    ASSERT_EQ(eval(*rt, "globalThis.outcome = 'pending'; " + row.code +
                            ".then(() => { outcome = 'loaded'; }, (e) => { outcome = `${e.name}: ${e.message}`; }); "
                            "'started'"),
              "started");
    ASSERT_TRUE(drain(*rt));
    EXPECT_EQ(eval(*rt, "outcome"), row.outcome);
  }
}

// A package isolate: sandboxed, the package's import policy, and web
// modules only with an integrity pin. The user's own isolate needs no pin.
TEST_F(LoaderAsHostTest, PackageIsolateLoadsOnlyPinnedWebModules) {
  test::LocalHttpServer server;
  const std::string body = "export const a = 'from the web';\n";
  server.answer("/lib.js", {200, "application/javascript", body, ""});
  const std::string web = server.url("/lib.js");
  const std::string pin = "#sha256-" + sha256_hex(body);
  // This has the 64 digits of a SHA-256 in hex, so it is well formed and fails on comparison, not
  // on its shape.
  const std::string wrong_pin = "#sha256-" + std::string(64, '0');
  const std::string pin_needed =
      "web import " + web + " of a package needs an integrity pin: append #sha256-<hex digest of the module> to the URL";

  struct Row {
    std::string name;
    bool package_isolate;
    package::ImportPolicy policy;
    std::string import_url;
    std::string outcome;  // "" when the set loads
  };
  // The row without web imports carries the right pin, so its refusal can come from the policy
  // alone. The last row uses the same unpinned URL as the first and loads, because there no pin is
  // demanded.
  const Row rows[] = {
      {"unpinned", true, package::ImportPolicy::Any, web, "failed to load korvel module set: " + pin_needed},
      {"pinned", true, package::ImportPolicy::Any, web + pin, ""},
      {"wrong pin", true, package::ImportPolicy::Any, web + wrong_pin,
       "failed to load korvel module set: integrity mismatch for " + web + wrong_pin + ": expected sha256-" +
           std::string(64, '0') + ", got sha256-" + sha256_hex(body)},
      {"pinned, no web imports", true, package::ImportPolicy::Registries, web + pin,
       "failed to load korvel module set: import of " + web + pin +
           " is blocked by this package's permissions: it may not download code from the web (raise its \"import\" "
           "permission in the package manifest)"},
      {"main isolate, unpinned", false, package::ImportPolicy::Any, web, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The import URL is part of the package's source, so each row needs its own package. A new
    // provider also starts with nothing fetched.
    provider = std::make_shared<test::MemoryPackageProvider>();
    provider->add(test::make_package(
        "demo", "tools", "1.2.0",
        {{"mod.ts", "import { a } from '" + row.import_url + "';\nglobalThis.fromWeb = a as string;\n"}}));
    ModuleLoaderOptions loader;
    loader.import_policy = row.policy;
    loader.web_imports_need_pin = row.package_isolate;
    loader.working_dir = home();
    loader.transpiler = transpiler_;
    loader.package_provider = provider;
    js_runtime::ScriptRuntimeOptions options;
    options.module_host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    options.data_dir = home() / row.name;
    if (row.package_isolate) {
      js_runtime::PermissionOptions grants;
      // The server's address is granted, so the refusals in the table come from the pin or the
      // policy and not from the net permission.
      grants.allow_net = std::vector<std::string>{"127.0.0.1"};
      options.permissions = js_runtime::PermissionContainer::from_options(grants);
    }
    auto rt = make_runtime(std::move(options));
    ASSERT_TRUE(rt);
    auto report = rt->load_modules({{}, {"korvel://demo/tools"}});
    if (row.outcome.empty()) {
      ASSERT_TRUE(report) << report.error().full();
      EXPECT_EQ(eval(*rt, "fromWeb"), "from the web");
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error().full(), row.outcome);
      // The package body sets fromWeb, so its absence shows that the body did not run.
      EXPECT_EQ(eval(*rt, "typeof fromWeb"), "undefined");
    }
  }
}

}  // namespace
}  // namespace korvel::script::modules
