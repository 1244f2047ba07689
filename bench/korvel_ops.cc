// Host operations on a session's hot path: a user's script calling `send` and
// `echo` of korvel:core in a loop (the api function, the session handle, the
// op with its argument conversion and capability gate, and the queued action),
// the gate alone, and what building a runtime with the program's extensions
// costs, against transpiling the korvel:core entry module at start instead of
// at build time.
// Targets: at least 1,000,000 send and echo calls a second on one core; the
// capability gate under 10 ns per op.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core/ops/capability_gate.h"
#include "core/ops/isolate_extensions.h"
#include "script/modules/typescript_transpiler.h"
#include "script/js_runtime/script_runtime.h"
#include "script/js_runtime/v8_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using korvel::ops::Capability;
using korvel::ops::KorvelGrants;
using korvel::ops::SessionHandles;

fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-ops-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

struct Session {
  SessionHandles handles = SessionHandles::fresh("Aardwolf");
  std::unique_ptr<script::js_runtime::ScriptRuntime> runtime;

  explicit Session(KorvelGrants grants, session::IsolateId isolate = session::IsolateId::main()) {
    auto built = ops::build_isolate_extensions(handles, 1, isolate, grants, (bench_dir() / "data").string(), {});
    script::js_runtime::ScriptRuntimeOptions options;
    options.data_dir = bench_dir() / "runtime";
    options.extensions = std::move(built.extensions);
    auto rt = script::js_runtime::ScriptRuntime::create(std::move(options));
    if (!rt) std::abort();
    runtime = std::move(*rt);
  }

  // A function of the user's: `body` run `n` times, as a script module of
  // the user would (the api taken from korvel:core's object).
  v8::Global<v8::Function> loop(std::string_view body) {
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    const std::string code = "(function (n) { const { send, echo, session } = globalThis.__korvel_user_api;"
                             " for (let i = 0; i < n; i++) { " + std::string(body) + " } })";
    auto fn = runtime->evaluate(scope, code, "file:///bench/main.js");
    if (!fn) std::abort();
    return v8::Global<v8::Function>(scope.isolate(), fn->As<v8::Function>());
  }

  void run(const v8::Global<v8::Function>& fn, int n) {
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    v8::Local<v8::Value> args[] = {v8::Integer::New(scope.isolate(), n)};
    auto result = runtime->call(scope, fn.Get(scope.isolate()), v8::Undefined(scope.isolate()), args);
    if (!result) std::abort();
    // What the session runtime does after each script call: take the queue.
    handles.own_actions->clear();
  }
};

constexpr int kCallsPerRun = 10000;

void script_calls(benchmark::State& state, std::string_view body, KorvelGrants grants) {
  Session session(grants);
  auto fn = session.loop(body);
  session.run(fn, kCallsPerRun);  // warm: the loop optimised
  for (auto _ : state) session.run(fn, kCallsPerRun);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_SendFromScript(benchmark::State& state) { script_calls(state, "send('kill rat');", KorvelGrants::all()); }
BENCHMARK(BM_SendFromScript)->Unit(benchmark::kMicrosecond);

void BM_EchoFromScript(benchmark::State& state) {
  script_calls(state, "echo('You feel refreshed.');", KorvelGrants::all());
}
BENCHMARK(BM_EchoFromScript)->Unit(benchmark::kMicrosecond);

// A package with only the capabilities it needs takes the same path.
void BM_EchoFromPackage(benchmark::State& state) {
  KorvelGrants grants;
  grants.flags[static_cast<std::size_t>(Capability::Echo)] = true;
  script_calls(state, "session.echo('You feel refreshed.');", grants);
}
BENCHMARK(BM_EchoFromPackage)->Unit(benchmark::kMicrosecond);

// The gate alone: the flag test an op makes before acting, over a package's
// grants read from its op state.
void BM_CapabilityGate(benchmark::State& state) {
  ops::KorvelOpState op_state;
  op_state.grants.flags[static_cast<std::size_t>(Capability::Echo)] = true;
  op_state.session_id = 1;
  std::uint32_t target = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op_state);
    benchmark::DoNotOptimize(target);
    auto refused = ops::gate_session(op_state, Capability::Echo, target);
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(BM_CapabilityGate);

// Building one isolate's runtime with korvel_ops and korvel_mapper, the
// entry modules carried as JavaScript transpiled at build time.
void BM_RuntimeWithProgramExtensions(benchmark::State& state) {
  script::js_runtime::ensure_v8_platform();
  for (auto _ : state) {
    Session session(KorvelGrants::all());
    benchmark::DoNotOptimize(session.runtime.get());
  }
}
BENCHMARK(BM_RuntimeWithProgramExtensions)->Unit(benchmark::kMillisecond);

// The alternative to transpiling at build time: the entry module's
// TypeScript through the program's transpiler when each runtime starts
// (the tooling isolate already warm).
void BM_TranspileEntryModuleAtStart(benchmark::State& state) {
  script::js_runtime::ensure_v8_platform();
  std::ifstream in(KORVEL_SCRIPTING_JS_DIR "/korvel.ts");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  if (source.empty()) {
    state.SkipWithError("korvel.ts not found");
    return;
  }
  static script::modules::TypeScriptTranspiler transpiler;
  if (!transpiler.warm_up()) std::abort();
  for (auto _ : state) {
    auto out = transpiler.transpile("ext:korvel_ops/korvel.ts", source);
    if (!out) state.SkipWithError(out.error().message().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TranspileEntryModuleAtStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
