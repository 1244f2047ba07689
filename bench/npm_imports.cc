// npm imports as a session meets them, against a loopback registry: a
// package with 20 dependencies (half CommonJS, half ES modules) imported by
// a user's module, warm (installed by an earlier runtime: a fresh runtime
// over the same npm cache evaluates it with no registry request), and a
// cold install of a 50-package tree into an empty cache.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "script/js_runtime/script_runtime.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"
#include "support/npm_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel::script::modules;

// "app" depends on dep0..dep{n-1}; each dependency is a small package of
// its own, CommonJS for the even ones.
void publish_tree(korvel::test::NpmRegistry& registry, const std::string& app, int deps) {
  // Two strings grow in step: the manifest's dependency entries and the module source that uses
  // them. For app "warm" and i = 1, the first gains a "warm-dep1" entry and the second an import
  // of d1 whose value is added to total.
  std::string dependencies;
  std::string body;
  for (int i = 0; i < deps; ++i) {
    const std::string name = fmt::format("{}-dep{}", app, i);
    dependencies += fmt::format("{}\"{}\": \"^1\"", i == 0 ? "" : ", ", name);
    // One import form serves both kinds: the default import of a CommonJS module is its
    // module.exports, and the ES modules export a default object, so value is found either way.
    // Imports are hoisted, so they may stand between statements. With 20 dependencies total is 0 +
    // 1 + ... + 19 = 190.
    body += fmt::format("import d{0} from '{1}';\ntotal += d{0}.value;\n", i, name);
    if (i % 2 == 0) {
      registry.publish(name, "1.0.0", {{"package.json", "{\"main\": \"index.js\"}"},
                                       {"index.js", fmt::format("exports.value = {};\nexports.name = '{}';\n", i, name)}});
    } else {
      registry.publish(name, "1.0.0", {{"package.json", "{\"type\": \"module\"}"},
                                       {"index.js", fmt::format("export default {{ value: {} }};\n", i)}});
    }
  }
  registry.publish(app, "1.0.0", {{"package.json", fmt::format("{{\"type\": \"module\", \"dependencies\": {{{}}}}}", dependencies)},
                                  {"index.js", "let total = 0;\n" + body + "export { total };\n"}});
}

struct Fixture {
  fs::path dir;
  korvel::test::NpmRegistry registry;
  std::shared_ptr<TypeScriptTranspiler> transpiler = std::make_shared<TypeScriptTranspiler>();

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-npm-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    publish_tree(registry, "warm", 20);
    // With the app itself this makes 50 packages.
    publish_tree(registry, "cold", 49);
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before a runtime reads it.
    std::ofstream(dir / "main.js") << "import { total } from 'npm:warm';\nglobalThis.total = total;\n";
    std::ofstream(dir / "cold.js") << "import { total } from 'npm:cold';\nglobalThis.total = total;\n";
    if (!transpiler->warm_up()) std::abort();
  }
  ~Fixture() { fs::remove_all(dir); }

  // Each call makes a new loader and runtime that share the transpiler and registry with earlier
  // ones; npm_root decides whether they start from a filled cache or an empty one. n picks one of
  // four data directories, so 1 and 5 both use runtime/1.
  std::unique_ptr<korvel::script::js_runtime::ScriptRuntime> runtime(const fs::path& npm_root, int n) {
    ModuleLoaderOptions loader;
    loader.working_dir = dir;
    loader.transpiler = transpiler;
    loader.npm_root = npm_root;
    loader.npm_registry = registry.url();
    korvel::script::js_runtime::ScriptRuntimeOptions options;
    options.data_dir = dir / "runtime" / std::to_string(n % 4);
    options.module_host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    auto made = korvel::script::js_runtime::ScriptRuntime::create(std::move(options));
    if (!made) std::abort();
    return std::move(*made);
  }
};

// Built on first use, so a benchmark calls ensure_v8_platform before this: the constructor warms
// up the transpiler.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WarmNpmImportWith20Dependencies(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  auto& f = fixture();
  const fs::path npm = f.dir / "npm-warm";
  {
    // Installs the tree into the cache untimed; the block ends this runtime before the loop
    // starts.
    auto first = f.runtime(npm, 0);
    if (!first->load_modules({{file_url_from_path(f.dir / "main.js")}, {}})) std::abort();
  }
  // Taken after the install, so a request made by a later import shows up as a difference in the
  // check after the loop.
  const std::size_t requests = f.registry.request_count();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rt = f.runtime(npm, ++n);
    state.ResumeTiming();
    auto report = rt->load_modules({{file_url_from_path(f.dir / "main.js")}, {}});
    if (!report) state.SkipWithError(report.error().full().c_str());
    state.PauseTiming();
    rt.reset();
    state.ResumeTiming();
  }
  if (f.registry.request_count() != requests) state.SkipWithError("a warm import asked the registry");
}
BENCHMARK(BM_WarmNpmImportWith20Dependencies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ColdInstallOf50Packages(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  auto& f = fixture();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // n starts again from 0 whenever the library reruns this function, so a directory name can
    // come back; removing the directory at the end of the iteration is what keeps the next install
    // under that name cold.
    const fs::path npm = f.dir / fmt::format("npm-cold-{}", ++n);
    auto rt = f.runtime(npm, n);
    state.ResumeTiming();
    auto report = rt->load_modules({{file_url_from_path(f.dir / "cold.js")}, {}});
    if (!report) state.SkipWithError(report.error().full().c_str());
    state.PauseTiming();
    rt.reset();
    fs::remove_all(npm);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdInstallOf50Packages)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
