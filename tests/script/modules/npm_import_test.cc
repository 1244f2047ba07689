// npm imports against a registry of our own on loopback, in a real
// runtime: ES and CommonJS packages, conditional exports, scoped names,
// peer and optional dependencies, archives that fail their integrity or
// reach out of the package, registry errors, a failure retried, and a
// second runtime that installs nothing again.

#include <gtest/gtest.h>

#include "script/js_runtime/runtime_test_support.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"
#include "support/npm_registry.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"

namespace korvel::script::modules {
namespace {

using test::NpmRegistry;

class NpmImports : public testing::RuntimeTest {
 protected:
  static void SetUpTestSuite() {
    js_runtime::ensure_v8_platform();
    transpiler_ = std::make_shared<TypeScriptTranspiler>();
  }
  static void TearDownTestSuite() { transpiler_.reset(); }

  void SetUp() override {
    RuntimeTest::SetUp();
    // An ES package with conditional exports, a CommonJS dependency of it
    // and a scoped CommonJS package that requires another by name.
    registry.publish("moon", "1.0.0",
                     {{"package.json", R"({"type": "module", "exports": {".": {"require": "./no.cjs", "import": "./index.js"},
                                          "./phase": "./lib/phase.js"}, "dependencies": {"tides": "^2"}})"},
                      {"index.js", "import tides from 'tides';\nexport const moon = 'moon+' + tides.high();\n"},
                      {"lib/phase.js", "export const phase = 'full';\n"},
                      {"no.cjs", "module.exports = 'wrong condition';\n"}});
    registry.publish("tides", "2.0.0", {{"package.json", R"({"main": "lib/index.js"})"},
                                        {"lib/index.js", "exports.high = () => 'high@2.0.0';\n"}});
    registry.publish("tides", "2.1.0", {{"package.json", R"({"main": "lib/index.js"})"},
                                        {"lib/index.js", "exports.high = () => 'high@2.1.0';\nexports.low = 1;\n"}});
    registry.set_tag("tides", "latest", "2.0.0");
    registry.publish("@luna/sea", "3.0.0",
                     {{"package.json", R"({"dependencies": {"tides": "~2.1"}, "peerDependencies": {"moon": "1"},
                                          "optionalDependencies": {"mac-only": "1", "gone": "1"}})"},
                      {"index.js", "const tides = require('tides');\nconst { helper } = require('./helper');\n"
                                   "module.exports = { sea: 'sea', low: tides.low, helper };\n"},
                      {"helper.js", "exports.helper = 'helped';\n"}});
    registry.publish("mac-only", "1.0.0",
                     {{"package.json", R"({"os": ["darwin"]})"}, {"index.js", "module.exports = 'mac';\n"}});
  }

  std::unique_ptr<js_runtime::ScriptRuntime> runtime(std::string npm_folder = "npm") {
    ModuleLoaderOptions loader;
    loader.working_dir = home();
    loader.transpiler = transpiler_;
    loader.npm_root = home() / npm_folder;
    loader.npm_registry = registry.url();
    js_runtime::ScriptRuntimeOptions options;
    // Tests share a loaded machine, where a cold TypeScript transpile can take
    // over a second; the time limit is not what they check.
    options.limits.call = std::chrono::seconds(20);
    host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    options.module_host = host;
    return make_runtime(std::move(options));
  }

  // What `import(specifier)` gives, as `shown` of the namespace, or the error.
  std::string import(js_runtime::ScriptRuntime& rt, const std::string& specifier, const std::string& shown) {
    const std::string code = "globalThis.out = 'pending'; import(" + nlohmann::json(specifier).dump() +
                             ").then((ns) => { out = String(" + shown + "); }, (e) => { out = 'error: ' + e.message; }); 'ok'";
    EXPECT_EQ(eval(rt, code), "ok");
    auto state = drain(rt, std::chrono::seconds(20));
    EXPECT_TRUE(state) << (state ? "" : state.error().full());
    return eval(rt, "out");
  }

  std::filesystem::path package_dir(const std::string& name, const std::string& version) const {
    return home() / "npm" / std::to_string(registry.server().port()) / name / version;
  }

  NpmRegistry registry;
  std::shared_ptr<ScriptModuleLoader> host;
  static std::shared_ptr<TypeScriptTranspiler> transpiler_;
};
std::shared_ptr<TypeScriptTranspiler> NpmImports::transpiler_;

TEST_F(NpmImports, LoadsEsAndCommonJsPackagesWithTheirDependencies) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  // "latest" (2.0.0) fits ^2, so it wins over the higher 2.1.0.
  EXPECT_EQ(import(*rt, "npm:moon@1", "ns.moon"), "moon+high@2.0.0");
  EXPECT_EQ(import(*rt, "npm:/moon@^1.0/phase", "ns.phase"), "full");
  // A scoped CommonJS package: its named exports, its require() of a
  // dependency by name (~2.1 needs the other version) and of its own file.
  EXPECT_EQ(import(*rt, "npm:@luna/sea@3", "[ns.sea, ns.low, ns.helper, ns.default.sea].join()"), "sea,1,helped,sea");
  // The optional dependency for another system was never fetched; the
  // optional one the registry lacks did not fail the install.
  for (const auto& request : registry.server().requests()) {
    EXPECT_EQ(request.path.find("mac-only/-/"), std::string::npos) << request.path;
  }
  // A package written for Node: its built-ins by their bare names, and
  // Node's globals.
  registry.publish("nodeish", "1.0.0",
                   {{"package.json", R"({"type": "module"})"},
                    {"index.js", "#!/usr/bin/env node\nimport { randomFillSync } from 'crypto';\n"
                                 "export const seen = [Buffer.from(randomFillSync(new Uint8Array(3))).length, typeof setImmediate,\n"
                                 "  typeof process.env, global === globalThis].join();\n"}});
  EXPECT_EQ(import(*rt, "npm:nodeish", "ns.seen"), "3,function,object,true");
  EXPECT_EQ(import(*rt, "npm:moon/missing", "ns"),
            "error: failed resolving npm:moon/missing: package subpath './missing' is not defined by \"exports\" in " +
                (package_dir("moon", "1.0.0") / "package.json").string());
}

TEST_F(NpmImports, RefusesBadArchivesAndRegistryErrorsSayingWhy) {
  registry.publish("sound", "1.0.0", {{"package.json", "{}"}, {"index.js", "module.exports = 'ok';\n"}});
  registry.tamper("sound", "1.0.0");
  registry.publish_archive("sly", "1.0.0", nlohmann::json::object(),
                           NpmRegistry::pack({{"package/index.js", "1", false}, {"package/../../../x.js", "2", false}}));
  registry.server().route("GET", "/boom", [](const test::RecordedRequest&) { return test::HttpReply::text(500, "down"); });
  auto rt = runtime();
  ASSERT_TRUE(rt);
  const std::string sound = import(*rt, "npm:sound", "ns.default");
  EXPECT_TRUE(sound.starts_with("error: failed caching npm package sound@1.0.0: integrity mismatch for sound@1.0.0: "
                                "expected sha512-"))
      << sound;
  EXPECT_EQ(import(*rt, "npm:sly", "ns.default"),
            "error: failed caching npm package sly@1.0.0: refused sly@1.0.0: the archive entry package/../../../x.js "
            "leaves the package");
  EXPECT_FALSE(std::filesystem::exists(package_dir("sly", "1.0.0")));
  EXPECT_EQ(import(*rt, "npm:nope@1", "ns"),
            "error: failed resolving npm package nope@1: the registry " + registry.url() + " has no package nope");
  EXPECT_EQ(import(*rt, "npm:boom", "ns"), "error: failed resolving npm package boom: " + registry.url() +
                                               "boom: GET failed with 500 Internal Server Error");
  registry.publish("climber", "1.0.0", {{"package.json", R"({"dependencies": {"../../escape": "1"}})"}, {"index.js", ""}});
  EXPECT_EQ(import(*rt, "npm:climber", "ns"),
            "error: failed resolving npm dependencies for climber: ../../escape@1 (needed by climber@1.0.0): "
            "../../escape is no npm package name");
  EXPECT_EQ(import(*rt, "npm:Bad Name", "ns"), "error: invalid npm specifier npm:Bad Name: Bad Name is no npm package name");

  // The registry mended: the same runtime tries again and succeeds.
  registry.publish("boom", "1.0.0", {{"package.json", "{}"}, {"index.js", "exports.ok = true;\n"}});
  registry.server().route("GET", "/boom", [this](const test::RecordedRequest& request) { return registry.reply(request); });
  EXPECT_EQ(import(*rt, "npm:boom", "ns.ok"), "true");
}

TEST_F(NpmImports, ASecondRuntimeMakesNoRegistryRequest) {
  {
    auto rt = runtime();
    ASSERT_TRUE(rt);
    ASSERT_EQ(import(*rt, "npm:@luna/sea@3", "ns.sea"), "sea");
    // The tides sea brought in (2.1.0) serves moon's ^2 as well.
    ASSERT_EQ(import(*rt, "npm:moon@1", "ns.moon"), "moon+high@2.1.0");
  }
  const std::size_t before = registry.request_count();
  auto rt = runtime();
  ASSERT_TRUE(rt);
  EXPECT_EQ(import(*rt, "npm:@luna/sea@3", "ns.low"), "1");
  EXPECT_EQ(import(*rt, "npm:moon@1", "ns.moon"), "moon+high@2.1.0");
  const auto requests = registry.server().requests();
  for (std::size_t i = before; i < requests.size(); ++i) ADD_FAILURE() << "asked again: " << requests[i].path;
}

TEST_F(NpmImports, InstallsInFlightTogetherKeepEachOthersAdditions) {
  auto rt = runtime();
  ASSERT_TRUE(rt);
  EXPECT_EQ(import(*rt, "npm:tides@2.0", "ns.high()"), "high@2.0.0");
  ASSERT_EQ(eval(*rt, R"JS(globalThis.both = 'pending';
    Promise.all([import('npm:moon@1'), import('npm:@luna/sea@3')])
      .then(([m, s]) => { both = m.moon + ' ' + s.sea; }, (e) => { both = 'error: ' + e.message; }); 'ok')JS"),
            "ok");
  ASSERT_TRUE(drain(*rt, std::chrono::seconds(20)));
  EXPECT_EQ(eval(*rt, "both"), "moon+high@2.0.0 sea");
  const auto& requirements = host->npm()->snapshot().requirements;
  for (const char* requirement : {"tides@2.0", "moon@1", "@luna/sea@3"}) {
    EXPECT_TRUE(requirements.contains(requirement)) << requirement;
  }
}

TEST_F(NpmImports, AsksAgainWithTheEntityTagOnlyWhenTheCachedDocumentFallsShort) {
  {
    auto rt = runtime();
    ASSERT_TRUE(rt);
    ASSERT_EQ(import(*rt, "npm:tides@2", "ns.high()"), "high@2.0.0");
  }
  registry.publish("tides", "3.0.0", {{"package.json", R"({"main": "lib/index.js"})"},
                                      {"lib/index.js", "exports.high = () => 'high@3.0.0';\n"}});
  auto rt = runtime();
  ASSERT_TRUE(rt);
  const std::size_t before = registry.request_count();
  EXPECT_EQ(import(*rt, "npm:tides@2", "ns.high()"), "high@2.0.0");
  EXPECT_EQ(registry.request_count(), before) << "the cached document holds a version ^2 admits";
  EXPECT_EQ(import(*rt, "npm:tides@3", "ns.high()"), "high@3.0.0");
  const auto asked = registry.server().requests();
  ASSERT_GT(asked.size(), before);
  EXPECT_TRUE(asked[before].header("if-none-match")) << "the document was asked for with its entity tag";
  // Unchanged since: 304, and the answer says no version fits.
  EXPECT_EQ(import(*rt, "npm:tides@9", "ns"), "error: failed resolving npm package tides@9: no version of tides satisfies 9");
  EXPECT_EQ(registry.server().requests().back().path, "/tides");
  EXPECT_TRUE(registry.server().requests().back().header("if-none-match"));
}

// The cache cannot be written: the import says so, and nothing half-made
// is taken for the package afterwards.
TEST_F(NpmImports, ACacheThatCannotBeWrittenFailsTheImportSayingWhy) {
  {
    test::write_text_file(home() / "blocked", "a file where the npm folder would be");
    auto rt = runtime("blocked");
    ASSERT_TRUE(rt);
    const auto shown = import(*rt, "npm:moon@1", "ns.moon");
    EXPECT_NE(shown.find("failed to create npm cache dir"), std::string::npos) << shown;
    // What the system said stays in the text ("No space left on device", say).
    EXPECT_NE(shown.find("Not a directory (os error 20)"), std::string::npos) << shown;
  }
  const auto registry_dir = home() / "npm" / std::to_string(registry.server().port());
  // Where the package document goes, a file stands.
  test::write_text_file(registry_dir / "tides", "in the way");
  {
    auto rt = runtime();
    ASSERT_TRUE(rt);
    const auto shown = import(*rt, "npm:tides@2", "ns.default.high()");
    EXPECT_NE(shown.find("failed caching the registry document of tides"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(os error "), std::string::npos) << "the system's reason is kept: " << shown;
  }
  std::filesystem::remove(registry_dir / "tides");
  auto rt = runtime();
  ASSERT_TRUE(rt);
  EXPECT_EQ(import(*rt, "npm:tides@2", "ns.default.high()"), "high@2.0.0") << "once the way is clear";
}

// The disk fills up under the npm folder: the import says what the system
// said, and once there is room the package loads, nothing half-written
// taken for it.
TEST_F(NpmImports, AFullDiskFailsTheImportSayingSoAndRoomLetsItLoad) {
  test::SmallFileSystem small(home() / "full", 64 * 1024);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  small.fill();
  {
    auto rt = runtime("full");
    ASSERT_TRUE(rt);
    const auto shown = import(*rt, "npm:tides@2", "ns.default.high()");
    EXPECT_NE(shown.find("No space left on device"), std::string::npos) << shown;
  }
  small.free_space();
  auto rt = runtime("full");
  ASSERT_TRUE(rt);
  EXPECT_EQ(import(*rt, "npm:tides@2", "ns.default.high()"), "high@2.0.0");
}

}  // namespace
}  // namespace korvel::script::modules
