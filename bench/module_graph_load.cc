// Loading a user's module graph as a runtime does before instantiating it:
// 50 small TypeScript modules on disk, each importing two others and
// "korvel:core", every import resolved and every module read, transpiled
// (through the shared, warm tooling isolate) and its source map kept. A
// fresh loader per iteration, as each session start has. The runtime's own
// compile and link come on top of this; the second benchmark measures the
// whole of it: a runtime loading the same graph through the loader as its
// module host, compiled, linked and evaluated.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "script/modules/module_url.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"
#include "script/js_runtime/script_runtime.h"
#include "script/js_runtime/v8_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel::script::modules;
using korvel::script::js_runtime::ResolutionKind;

constexpr int kModules = 50;

struct Graph {
  fs::path dir;
  std::map<std::string, std::vector<std::string>> imports;  // by module file name

  Graph() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    for (int i = 0; i < kModules; ++i) {
      const std::string name = fmt::format("m{}.ts", i);
      std::vector<std::string> deps = {"korvel:core"};
      std::string text = "import { echo } from \"korvel:core\";\n";
      // Each import is used: TypeScript drops an import nothing uses.
      std::string sum;
      for (int child : {2 * i + 1, 2 * i + 2}) {
        if (child >= kModules) continue;
        deps.push_back(fmt::format("./m{}.ts", child));
        text += fmt::format("import {{ value{0} }} from \"./m{0}.ts\";\n", child);
        sum += fmt::format(" + value{}()", child);
      }
      text += fmt::format(
          "export interface State{0} {{ count: number; label: string }}\n"
          "const state: State{0} = {{ count: {0}, label: \"module {0}\" }};\n"
          "export function value{0}(): number {{\n"
          "  echo(`${{state.label}}: ${{state.count}}`);\n"
          "  return state.count{1};\n"
          "}}\n",
          i, sum);
      imports[name] = deps;
      std::ofstream(dir / name) << text;
    }
  }
  ~Graph() { fs::remove_all(dir); }
};

void BM_LoadGraphOf50Modules(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  static Graph graph;
  static auto transpiler = std::make_shared<TypeScriptTranspiler>();
  if (!transpiler->warm_up()) std::abort();
  for (auto _ : state) {
    ModuleLoaderOptions options;
    options.working_dir = graph.dir;
    options.transpiler = transpiler;
    ScriptModuleLoader loader(std::move(options));
    std::deque<std::string> queue;
    std::set<std::string> seen;
    auto root = loader.resolve("./m0.ts", "", ResolutionKind::MainModule);
    if (!root) std::abort();
    queue.push_back(*root);
    seen.insert(*root);
    int loaded = 0;
    while (!queue.empty()) {
      const std::string url = queue.front();
      queue.pop_front();
      auto module = loader.load(url);
      if (!module) {
        state.SkipWithError(module.error().message().c_str());
        break;
      }
      ++loaded;
      const std::string name = url.substr(url.rfind('/') + 1);
      auto it = graph.imports.find(name);
      if (it == graph.imports.end()) continue;
      for (const auto& specifier : it->second) {
        auto dep = loader.resolve(specifier, url, ResolutionKind::StaticImport);
        if (!dep) std::abort();
        if (seen.insert(*dep).second) queue.push_back(*dep);
      }
    }
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_LoadGraphOf50Modules)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// What the program's extension would give "korvel:core": an api object.
korvel::script::js_runtime::Extension core_stub() {
  korvel::script::js_runtime::Extension ext;
  ext.name = "korvel_bench_core";
  ext.modules = {{"ext:korvel_bench_core/entry.js",
                  "globalThis.__korvel_create_api = () => ({ echo: () => {} });\n"}};
  ext.entry_module = "ext:korvel_bench_core/entry.js";
  return ext;
}

void BM_RuntimeLoadsGraphOf50Modules(benchmark::State& state) {
  korvel::script::js_runtime::ensure_v8_platform();
  static Graph graph;
  static auto transpiler = std::make_shared<TypeScriptTranspiler>();
  if (!transpiler->warm_up()) std::abort();
  const std::string root = file_url_from_path(graph.dir / "m0.ts");
  const std::string last = file_url_from_path(graph.dir / fmt::format("m{}.ts", kModules - 1));
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ModuleLoaderOptions loader;
    loader.working_dir = graph.dir;
    loader.transpiler = transpiler;
    korvel::script::js_runtime::ScriptRuntimeOptions options;
    options.data_dir = graph.dir / "runtime" / std::to_string(run++ % 4);
    options.extensions.push_back(core_stub());
    auto host = std::make_shared<ScriptModuleLoader>(std::move(loader));
    options.module_host = host;
    auto runtime = korvel::script::js_runtime::ScriptRuntime::create(std::move(options));
    if (!runtime) std::abort();
    state.ResumeTiming();
    auto report = (*runtime)->load_modules({{root}, {}});
    if (!report) {
      state.SkipWithError(report.error().full().c_str());
      break;
    }
    if (!host->get_source_map(last)) {
      state.SkipWithError("the graph was not loaded whole");
      break;
    }
    state.PauseTiming();
    runtime->reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RuntimeLoadsGraphOf50Modules)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
