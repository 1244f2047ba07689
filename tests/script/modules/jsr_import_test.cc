// JSR imports against a registry of our own on loopback: version choice
// with yanked versions, export conditions, the files checked against the
// checksums of their version's metadata, redirects judged at every hop,
// the disk cache that serves a second run offline, and a cold import whose
// independent requests overlap while the runtime goes on.

#include <fstream>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "script/js_runtime/runtime_test_support.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"
#include "support/jsr_registry.h"

namespace korvel::script::modules {
namespace {

using test::JsrFile;
using test::JsrRegistry;

// Marks what it was given, so a test sees which text was served.
class PassingTranspiler final : public Transpiler {
 public:
  // Returns the text unchanged, so a test can compare loaded code byte for byte with what was
  // published.
  Result<TranspileOutput> transpile(std::string_view, std::string_view text) override {
    return TranspileOutput{std::string(text), std::nullopt};
  }
  Result<TranspileOutput> transpile_typescript(std::string_view, std::string_view text) override {
    return TranspileOutput{std::string(text), std::nullopt};
  }
};

constexpr js_runtime::ResolutionKind kStatic = js_runtime::ResolutionKind::StaticImport;
// The importing module named in the direct resolve calls. The tests do not create this file.
constexpr std::string_view kReferrer = "file:///home/user/main.ts";

// Runs the loader directly, without a script runtime. GoogleTest builds a new fixture object for
// each test, so request counts, replaced files and redirects do not carry over from one test to
// the next.
class JsrImports : public test::TempHome {
 protected:
  void SetUp() override {
    // The override replaces the base's SetUp, so the base version has to be called explicitly.
    TempHome::SetUp();
    registry.publish("@luna/tide", "1.0.0", {{"mod.ts", "export const v = '1.0.0';\n"}});
    // The only version here with an explicit export map. "./posix" must resolve to posix.ts
    // through "import" although "korvel" holds an array, and "./listed" has nothing but an array,
    // which is refused.
    registry.publish("@luna/tide", "1.2.0",
                     {{"mod.ts", "export { helper } from './util.ts';\nexport const v = '1.2.0';\n"},
                      {"util.ts", "export const helper = 'h';\n"},
                      {"posix.ts", "export const posix = true;\n"}},
                     {{".", "./mod.ts"},
                      {"./posix", {{"korvel", nlohmann::json::array({"x"})}, {"import", "./posix.ts"}}},
                      {"./listed", nlohmann::json::array({"./mod.ts"})}});
    // The final argument yanks the version. Ranges then pass over it, so ^1 gives 1.2.0 although
    // 1.3.0 is higher, while an exact 1.3.0 still resolves.
    registry.publish("@luna/tide", "1.3.0", {{"mod.ts", "export const v = '1.3.0';\n"}}, nullptr, true);
    registry.publish("@luna/tide", "2.0.0", {{"mod.ts", "export const v = '2.0.0';\n"}});
    // A specifier without a version follows this setting.
    registry.set_latest("@luna/tide", "2.0.0");
  }

  // Each call gives a loader with nothing in memory, but loaders made within one test with the
  // cache on share the same directory on disk.
  ScriptModuleLoader loader(package::ImportPolicy policy = package::ImportPolicy::Any, bool cache = true) {
    ModuleLoaderOptions options;
    options.working_dir = home();
    options.import_policy = policy;
    options.transpiler = std::make_shared<PassingTranspiler>();
    options.jsr.origin = registry.origin();
    if (cache) options.jsr.cache_dir = home() / "caches" / "jsr";
    return ScriptModuleLoader(std::move(options));
  }

  // Builds the url a resolved import should have: for 1.2.0 and mod.ts it is the origin followed
  // by /@luna/tide/1.2.0/mod.ts.
  std::string file(const std::string& package, const std::string& version, const std::string& path) const {
    return registry.origin() + "/" + package + "/" + version + "/" + path;
  }

  JsrRegistry registry;
};

TEST_F(JsrImports, ChoosesTheHighestUnyankedMatchAndFollowsExports) {
  auto l = loader();
  struct Case {
    const char* specifier;
    std::string url;
  };
  // ~1.0 stays within 1.0.x and so gives 1.0.0, and a bare 1.2 acts as a range that gives 1.2.0. A
  // doubled "jsr:" prefix and a "./" before the subpath are both accepted and change nothing in
  // the result.
  const Case cases[] = {
      {"jsr:@luna/tide@^1", file("@luna/tide", "1.2.0", "mod.ts")},  // 1.3.0 is yanked
      {"jsr:@luna/tide@1.3.0", file("@luna/tide", "1.3.0", "mod.ts")},  // unless pinned
      {"jsr:@luna/tide", file("@luna/tide", "2.0.0", "mod.ts")},  // latest
      {"jsr:@luna/tide@~1.0", file("@luna/tide", "1.0.0", "mod.ts")},
      {"jsr:jsr:@luna/tide@1.2/posix", file("@luna/tide", "1.2.0", "posix.ts")},
      {"jsr:@luna/tide@1.2/./posix", file("@luna/tide", "1.2.0", "posix.ts")},
  };
  for (const Case& c : cases) {
    auto url = l.resolve(c.specifier, kReferrer, kStatic);
    // Has to be an ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(url) << c.specifier << ": " << url.error().message();
    EXPECT_EQ(*url, c.url) << c.specifier;
  }
  // Every resolve after the first was answered from memory.
  EXPECT_EQ(registry.requests_of("/@luna/tide/meta.json"), 1u);
  // Three rows end at 1.2.0 (^1 and the two posix forms), yet the metadata of that version was
  // requested once.
  EXPECT_EQ(registry.requests_of("/@luna/tide/1.2.0_meta.json"), 1u);

  // Loading takes the resolved url, not the specifier, and returns the text of that one file with
  // its import of ./util.ts left as written.
  auto loaded = l.load(file("@luna/tide", "1.2.0", "mod.ts"));
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->code, "export { helper } from './util.ts';\nexport const v = '1.2.0';\n");
}

TEST_F(JsrImports, RefusesWhatItCannotResolveSayingWhy) {
  auto l = loader();
  struct Case {
    const char* specifier;
    std::string message;
  };
  // The rows fail at different stages: the form of the specifier, the tag, the version range, the
  // export map and the fetch. ^3 matches no version, whereas ~1.3 matches 1.3.0 alone, which is
  // yanked, so the two messages differ.
  const Case cases[] = {
      {"jsr:luna/tide", "jsr package must be scoped: jsr:luna/tide"},
      {"jsr:@luna", "invalid jsr specifier, missing package name: jsr:@luna"},
      {"jsr:@luna/tide@", "invalid jsr specifier: jsr:@luna/tide@"},
      {"jsr:@/tide", "invalid jsr specifier: jsr:@/tide"},
      {"jsr:@luna/tide@next", "unsupported jsr dist tag next for @luna/tide"},
      {"jsr:@luna/tide@^3", "no jsr version of @luna/tide satisfies range ^3"},
      {"jsr:@luna/tide@~1.3",
       "no jsr version of @luna/tide satisfies range ~1.3: every matching version is yanked (pin an exact version "
       "to use one)"},
      {"jsr:@luna/tide@1.2/missing", "jsr package does not export ./missing"},
      {"jsr:@luna/tide@1.2/listed", "jsr export ./listed is not a supported string export"},
      {"jsr:@luna/none", "GET " + registry.origin() + "/@luna/none/meta.json failed with 404 Not Found"},
  };
  for (const Case& c : cases) {
    auto url = l.resolve(c.specifier, kReferrer, kStatic);
    // The streamed operand is evaluated only when the assertion fails, so the url is read only if
    // there is one.
    ASSERT_FALSE(url) << c.specifier << " resolved to " << *url;
    EXPECT_EQ(url.error().message(), c.message) << c.specifier;
  }
  // A failed fetch leaves nothing behind: the next import asks again.
  EXPECT_FALSE(l.resolve("jsr:@luna/none", kReferrer, kStatic));
  // The last row of the table made the first request and the resolve just above made the second.
  EXPECT_EQ(registry.requests_of("/@luna/none/meta.json"), 2u);
}

TEST_F(JsrImports, RefusesATamperedFileAndAFileTheMetadataDoesNotList) {
  // Changes the text the registry serves, while its metadata goes on listing the checksum of the
  // text published in SetUp.
  registry.tamper("@luna/tide", "1.2.0", "util.ts", "export const helper = 'evil';\n");
  auto l = loader();
  // Resolving still succeeds: the changed bytes come into play only when util.ts itself is loaded.
  ASSERT_TRUE(l.resolve("jsr:@luna/tide@1.2", kReferrer, kStatic));
  const std::string util = file("@luna/tide", "1.2.0", "util.ts");
  auto tampered = l.load(util);
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message(),
            "integrity check failed for " + util + ": the registry's metadata lists sha256-" +
                sha256_hex("export const helper = 'h';\n") + " but the file has sha256-" +
                sha256_hex("export const helper = 'evil';\n"));
  // This file was never published, so the metadata has no checksum to hold it against. The refusal
  // comes from the missing entry and not from a 404.
  const std::string unlisted = file("@luna/tide", "1.2.0", "secret.ts");
  auto refused = l.load(unlisted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "jsr file " + unlisted + " is not listed in the metadata of @luna/tide@1.2.0");
  // The refused bytes were not kept: once the registry serves the real file
  // again, it loads.
  registry.tamper("@luna/tide", "1.2.0", "util.ts", "export const helper = 'h';\n");
  // Asks the same loader, so a refused copy or a remembered failure, in memory or on disk, would
  // show here.
  EXPECT_TRUE(l.load(util));
}

// Has no registry member, unlike JsrImports, because the test must destroy the registry halfway
// through.
class JsrOffline : public test::TempHome {};

TEST_F(JsrOffline, ASecondRunLoadsFromTheCacheWithTheRegistryGone) {
  // The two loaders share a cache directory and nothing in memory, so whatever the second one
  // knows it has read from disk.
  auto make = [&](const std::string& origin) {
    ModuleLoaderOptions options;
    options.working_dir = home();
    options.transpiler = std::make_shared<PassingTranspiler>();
    options.jsr.origin = origin;
    options.jsr.cache_dir = home() / "caches" / "jsr";
    return ScriptModuleLoader(std::move(options));
  };
  // Both strings are declared outside the block because they are needed after the registry is
  // gone.
  std::string origin;
  std::string mod;
  {
    JsrRegistry registry;
    registry.publish("@luna/tide", "1.2.0", {{"mod.ts", "export const v = 1;\n"}});
    origin = registry.origin();
    auto first = make(origin);
    auto url = first.resolve("jsr:@luna/tide@^1", kReferrer, kStatic);
    ASSERT_TRUE(url) << url.error().message();
    mod = *url;
    // The load is needed as well as the resolve, so that the file text and not just the metadata
    // is on disk before the registry goes away.
    ASSERT_TRUE(first.load(mod));
  }
  // Nothing listens at the origin any more.
  auto second = make(origin);
  // A range rather than an exact version, so the choice of version also has to work offline.
  auto url = second.resolve("jsr:@luna/tide@^1", kReferrer, kStatic);
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url, mod);
  auto loaded = second.load(mod);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->code, "export const v = 1;\n");
  // A package never fetched has no copy to fall back on.
  auto never = second.resolve("jsr:@luna/other", kReferrer, kStatic);
  ASSERT_FALSE(never);
  // Only the start is compared, because the rest is the text of the connection error, which can
  // vary by system.
  EXPECT_TRUE(never.error().message().starts_with("GET " + origin + "/@luna/other/meta.json failed: "))
      << never.error().message();
}

TEST_F(JsrImports, JudgesEveryRedirectHopByTheImportPolicy) {
  // Under "registries" only the registry's own host is admitted, so a
  // redirect to another host (here the same server by another name) is
  // refused at that hop, before it is requested.
  const std::string elsewhere = "http://localhost:" + std::to_string(registry.server().port());
  registry.publish("@luna/moved", "1.0.0", {{"mod.ts", "export const m = 1;\n"}});
  // With a second argument the redirect leads to that origin; without one, as on the next line, it
  // stays on the registry's own. In both cases the target is the old path with /relocated in
  // front.
  registry.relocate("/@luna/moved/meta.json", elsewhere);
  registry.relocate("/@luna/tide/1.2.0_meta.json");
  auto l = loader(package::ImportPolicy::Registries);
  auto moved = l.resolve("jsr:@luna/moved", kReferrer, kStatic);
  ASSERT_FALSE(moved);
  // The message names the redirect target and not the url first asked for, which shows that the
  // hop itself was judged.
  EXPECT_EQ(moved.error().message(),
            "import of " + elsewhere +
                "/relocated/@luna/moved/meta.json is blocked by this package's permissions: it may not download code from the "
                "web (raise its \"import\" permission in the package manifest)");
  // A redirect within the registry is followed.
  auto near = l.resolve("jsr:@luna/tide@1.2", kReferrer, kStatic);
  ASSERT_TRUE(near) << near.error().message();
  EXPECT_EQ(*near, file("@luna/tide", "1.2.0", "mod.ts"));
  // A request counted at the new path proves that the redirect was followed and not answered in
  // place.
  EXPECT_EQ(registry.requests_of("/relocated/@luna/tide/1.2.0_meta.json"), 1u);

  // The web-module path judges its redirects the same way.
  registry.relocate("/web/hop.js", elsewhere);
  // The first url is on the registry's own host and is admitted; it is the hop to the other host
  // name that is refused.
  auto web = l.load(registry.origin() + "/web/hop.js");
  ASSERT_FALSE(web);
  EXPECT_TRUE(web.error().message().starts_with("import of " + elsewhere + "/relocated/web/hop.js is blocked"))
      << web.error().message();
}

// Runs imports in a real runtime with the real transpiler. The published modules carry type
// annotations, which V8 cannot parse as they stand.
class JsrInARuntime : public testing::RuntimeTest {
 protected:
  // V8 needs its platform before a runtime can be created. The transpiler is made once and shared
  // by the tests of this suite.
  static void SetUpTestSuite() {
    js_runtime::ensure_v8_platform();
    transpiler_ = std::make_shared<TypeScriptTranspiler>();
  }
  static void TearDownTestSuite() { transpiler_.reset(); }

  // Builds a new loader for each runtime and sets no cache directory. The tests below rely on
  // this: one counts every request of a cold import, the other needs a changed file to be fetched
  // again.
  std::unique_ptr<js_runtime::ScriptRuntime> runtime() {
    ModuleLoaderOptions loader;
    loader.working_dir = home();
    loader.transpiler = transpiler_;
    loader.jsr.origin = registry.origin();
    js_runtime::ScriptRuntimeOptions options;
    // Tests share a loaded machine, where a cold TypeScript transpile can take
    // over a second; the time limit is not what they check.
    options.limits.call = std::chrono::seconds(20);
    options.module_host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    return make_runtime(std::move(options));
  }

  JsrRegistry registry;
  static std::shared_ptr<TypeScriptTranspiler> transpiler_;
};
std::shared_ptr<TypeScriptTranspiler> JsrInARuntime::transpiler_;

TEST_F(JsrInARuntime, AColdImportOverlapsItsRequestsWhileTheRuntimeGoesOn) {
  registry.publish("@luna/tide", "1.2.0",
                   {{"mod.ts", "import { a } from './a.ts';\nimport { b } from './b.ts';\nexport const x: string = a + b;\n"},
                    {"a.ts", "export const a: string = 'a';\n"},
                    {"b.ts", "export const b: string = 'b';\n"}});
  registry.publish("@luna/reef", "1.0.0", {{"mod.ts", "export const y: number = 2;\n"}});
  // The longest chain has four rounds: package metadata, version metadata, mod.ts, then a.ts and
  // b.ts together. At 400 ms each that is about 1.6 seconds, in which a 5 ms timer has ample time
  // to pass 20 ticks.
  registry.delay_replies(std::chrono::milliseconds(400));
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // The script returns "started" while both imports are pending. Success and failure both clear
  // the timer, since an interval left running would keep giving the event loop work.
  ASSERT_EQ(eval(*rt, R"JS(
    globalThis.ticks = 0;
    globalThis.timer = setInterval(() => ticks++, 5);
    globalThis.result = "pending";
    Promise.all([import("jsr:@luna/tide@^1"), import("jsr:@luna/reef@1")])
      .then(([t, r]) => { result = t.x + r.y; clearInterval(timer); },
            (e) => { result = "failed: " + e.message; clearInterval(timer); });
    "started")JS"),
            "started");
  // One turn starts both imports; their metadata requests are on their way
  // together, long before the first answer (400 ms) could have come.
  ASSERT_TRUE(rt->poll_event_loop());
  // The wait of 300 ms is shorter than the 400 ms delay, so two requests within it must both be
  // unanswered. Imports made one after the other would show a single request by then.
  EXPECT_TRUE(registry.server().wait_for_requests(2, std::chrono::milliseconds(300)));
  auto state = drain(*rt, std::chrono::seconds(10));
  ASSERT_TRUE(state) << state.error().full();
  // "a" + "b" + 2 is string concatenation, so the result needs values from both packages.
  EXPECT_EQ(eval(*rt, "result"), "ab2");
  // The timer ran while the graph was on its way: the runtime never waited.
  EXPECT_GT(std::stoi(eval(*rt, "String(ticks)")), 20);
  // Five for tide (two metadata files, mod.ts, a.ts, b.ts) and three for reef (two metadata files,
  // mod.ts), with nothing fetched twice.
  EXPECT_EQ(registry.server().request_count(), 8u);
}

TEST_F(JsrInARuntime, AModuleSetImportsFromJsrAndATamperedFileStopsIt) {
  registry.publish("@luna/tide", "1.2.0",
                   {{"mod.ts", "import { depth } from './deep.ts';\nexport const x: string = `tide@1.2.0/${depth}`;\n"},
                    {"deep.ts", "export const depth: number = 2;\n"}});
  // If the yanked version were chosen for ^1, the value seen below would be 'yanked'.
  registry.publish("@luna/tide", "1.3.0", {{"mod.ts", "export const x: string = 'yanked';\n"}}, nullptr, true);
  const auto main = home() / "main.ts";
  {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a runtime reads it.
    std::ofstream(main) << "import { x } from 'jsr:@luna/tide@^1';\nconst seen: string = x;\nglobalThis.seen = seen;\n";
  }
  {
    // The unchanged set loads first, so the failure further down can be put down to the changed
    // file alone.
    auto rt = runtime();
    ASSERT_TRUE(rt);
    auto report = rt->load_modules({{file_url_from_path(main)}, {}});
    ASSERT_TRUE(report) << js_runtime::format_script_error(report.error());
    EXPECT_EQ(eval(*rt, "seen"), "tide@1.2.0/2");
  }
  // The changed file is imported by mod.ts and not by main.ts, so the failure has to travel up
  // through two modules.
  registry.tamper("@luna/tide", "1.2.0", "deep.ts", "export const depth: number = 666;\n");
  auto rt = runtime();
  ASSERT_TRUE(rt);
  auto report = rt->load_modules({{file_url_from_path(main)}, {}});
  // The call as a whole succeeds: a module that cannot be loaded is recorded in skipped_modules
  // and not returned as an error.
  ASSERT_TRUE(report) << report.error().full();
  const std::string deep = registry.origin() + "/@luna/tide/1.2.0/deep.ts";
  // Has to be an ASSERT, because the next statement reads the first element.
  ASSERT_EQ(rt->skipped_modules().size(), 1u);
  EXPECT_EQ(rt->skipped_modules()[0].error.full(),
            "the import of \"./deep.ts\" in mod.ts failed: integrity check failed for " + deep +
                ": the registry's metadata lists sha256-" + sha256_hex("export const depth: number = 2;\n") +
                " but the file has sha256-" + sha256_hex("export const depth: number = 666;\n"));
  // typeof gives "undefined" for a name that was never defined, where reading seen directly would
  // throw.
  EXPECT_EQ(eval(*rt, "typeof seen"), "undefined") << "nothing of the module ran";
}

}  // namespace
}  // namespace korvel::script::modules
