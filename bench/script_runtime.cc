// The script runtime on a session's hot paths: building a runtime (the first
// of the process, and later ones with the compiled code cached), a script
// calling a host op, the session calling a small script handler once per
// game line, and what an idle runtime costs in memory.
// Targets: ready under 20 ms with the cache; an op call under 100 ns;
// at least 1,000,000 handler calls a second; under 4 MB per idle runtime.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "script/js_runtime/script_runtime.h"

namespace {

namespace fs = std::filesystem;
using korvel::script::js_runtime::Extension;
using korvel::script::js_runtime::ScriptRuntime;
using korvel::script::js_runtime::ScriptRuntimeOptions;

fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-rt-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

std::int32_t op_bench_add_fast(v8::Local<v8::Object>, std::int32_t a, std::int32_t b) { return a + b; }
const v8::CFunction kAddFast = v8::CFunction::Make(op_bench_add_fast);
void op_bench_add(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto context = info.GetIsolate()->GetCurrentContext();
  info.GetReturnValue().Set(info[0]->Int32Value(context).FromMaybe(0) + info[1]->Int32Value(context).FromMaybe(0));
}

Extension bench_extension() {
  Extension ext;
  ext.name = "korvel_bench";
  ext.ops = {{"op_bench_add", op_bench_add, &kAddFast}};
  ext.modules = {{"ext:korvel_bench/entry.js",
                  "import { op_bench_add } from 'ext:core/ops';\nglobalThis.benchAdd = op_bench_add;\n"}};
  ext.entry_module = "ext:korvel_bench/entry.js";
  return ext;
}

std::unique_ptr<ScriptRuntime> make_runtime() {
  ScriptRuntimeOptions options;
  options.data_dir = bench_dir() / "runtime";
  options.extensions.push_back(bench_extension());
  auto runtime = ScriptRuntime::create(std::move(options));
  if (!runtime) std::abort();
  return std::move(*runtime);
}

void BM_RuntimeCreateCold(benchmark::State& state) {
  for (auto _ : state) {
    korvel::script::js_runtime::forget_script_code_cache();
    auto runtime = make_runtime();
    benchmark::DoNotOptimize(runtime.get());
    state.PauseTiming();
    runtime.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RuntimeCreateCold)->Unit(benchmark::kMillisecond);

void BM_RuntimeCreateWithCodeCache(benchmark::State& state) {
  make_runtime();  // fills the cache
  for (auto _ : state) {
    auto runtime = make_runtime();
    benchmark::DoNotOptimize(runtime.get());
    state.PauseTiming();
    runtime.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RuntimeCreateWithCodeCache)->Unit(benchmark::kMillisecond);

// One million op calls from an optimised loop per iteration; the loop's own
// cost is measured apart and left in (it is a few instructions).
void BM_OpCallFromScript(benchmark::State& state) {
  auto runtime = make_runtime();
  ScriptRuntime::Scope scope(*runtime);
  constexpr int kCalls = 1'000'000;
  auto loop = runtime->evaluate(scope,
                                "(n) => { let t = 0; for (let i = 0; i < n; i++) t = benchAdd(t, i) & 0xffff; return t; }",
                                "bench.js");
  if (!loop) std::abort();
  auto function = loop->As<v8::Function>();
  v8::Local<v8::Value> args[] = {v8::Integer::New(scope.isolate(), kCalls)};
  for (auto _ : state) {
    auto result = runtime->call(scope, function, v8::Undefined(scope.isolate()), args);
    if (!result) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["ns_per_op"] = benchmark::Counter(static_cast<double>(state.iterations()) * kCalls,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                   benchmark::Counter::kIs1000);
}
BENCHMARK(BM_OpCallFromScript)->Unit(benchmark::kMillisecond);

// The session calling a trigger-style handler with each game line.
void BM_CallIntoScriptHandler(benchmark::State& state) {
  auto runtime = make_runtime();
  ScriptRuntime::Scope scope(*runtime);
  auto handler = runtime->evaluate(
      scope, "let hits = 0; (line) => { if (line.length > 20 && line.charCodeAt(0) === 84) hits++; }", "bench.js");
  if (!handler) std::abort();
  auto function = handler->As<v8::Function>();
  auto* isolate = scope.isolate();
  const std::vector<std::string> lines = {"The goblin hits you hard.", "You feel better.",
                                          "Exits: north east south", "A rat scurries past your feet."};
  std::vector<v8::Global<v8::String>> texts;
  for (const auto& line : lines) {
    texts.emplace_back(isolate, v8::String::NewFromUtf8(isolate, line.c_str()).ToLocalChecked());
  }
  std::size_t i = 0;
  for (auto _ : state) {
    v8::HandleScope handles(isolate);
    v8::Local<v8::Value> args[] = {texts[i++ % texts.size()].Get(isolate)};
    auto result = runtime->call(scope, function, v8::Undefined(isolate), args);
    if (!result) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallIntoScriptHandler);

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory that each further idle runtime adds, over 20 runtimes.
void BM_IdleRuntimeMemory(benchmark::State& state) {
  constexpr int kRuntimes = 20;
  make_runtime();  // the platform and the code cache exist before counting
  double per_runtime_kb = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<ScriptRuntime>> runtimes;
    const long before = resident_kb();
    for (int i = 0; i < kRuntimes; ++i) runtimes.push_back(make_runtime());
    per_runtime_kb = static_cast<double>(resident_kb() - before) / kRuntimes;
    state.PauseTiming();
    runtimes.clear();
    state.ResumeTiming();
  }
  state.counters["KiB_per_runtime"] = per_runtime_kb;
}
BENCHMARK(BM_IdleRuntimeMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
