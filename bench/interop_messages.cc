// Interop events and procedures between the user's main isolate and a
// sandboxed package isolate, through a session's real script engine (the
// program's engine factory and host operations, main.ts and a local
// package): an emit heard by 100 subscribers, 50 in each isolate, with every
// delivery run; a chain of events that re-emit themselves until the depth
// limit cuts it; and a procedure post from the main isolate that the package
// answers with an event the main isolate hears.
//
// Read figures: the emit and the chain give the time of one emit with all
// its deliveries; items_per_second of the round trip is round trips a
// second on one core.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/ops/korvel_op_state.h"
#include "core/package_plan/isolate_plan.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/inner.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/session_engine/session_script_engine.h"
#include "script/js_runtime/script_runtime.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fixture_package_provider.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using session::RuntimeAction;
using session_engine::SessionScriptEngine;

// Ends the whole program, not just one benchmark, since all of them share one session. The length
// is passed to the format because a string_view need not end in a null byte.
[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "bench_interop_messages: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

using bench::write_file;

// The functions and counters sit on globalThis so that function() and number() can find them by
// name. The chain's handler stores `n` before it emits `n + 1`, so `__deepest` keeps the value of
// the last delivery that ran.
constexpr std::string_view kMain = R"(import { createEvent, events } from "korvel:core";
import { answer } from "korvel:events/local/echoer";
import { ask } from "korvel:procedures/local/echoer";
const g = globalThis as any;
export const tick = createEvent<number>();
g.__heard = 0;
for (let i = 0; i < 50; i++) events.lookup("user", "tick").on(() => { g.__heard++; });
g.__tick = () => tick.emit(1);
export const chain = createEvent<number>();
g.__deepest = 0;
events.lookup("user", "chain").on((n: number) => { g.__deepest = n; chain.emit(n + 1); });
g.__chain = () => chain.emit(0);
g.__answers = 0;
answer.on(() => { g.__answers++; });
g.__ask = () => ask.post({ n: 1 });
)";

// The package subscribes to the user's tick by name, which adds 50 subscribers to the 50 in
// main.ts. Its implementation of `ask` does nothing but emit `answer`, so one post leads to
// exactly one answer.
constexpr std::string_view kPackage = R"(import { createEvent, createProcedure, events } from "korvel:core";
const g = globalThis as any;
g.__heard = 0;
for (let i = 0; i < 50; i++) events.lookup("user", "tick").on(() => { g.__heard++; });
export const answer = createEvent<{ n: number }>();
export const ask = createProcedure((args: { n: number }) => answer.emit({ n: args.n }));
)";

// mkdtemp writes the name it chose over the X's, so it needs the string's own mutable buffer, and
// the returned path is the directory it made.
fs::path temporary_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-interop-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary home");
  return tmpl;
}

// Each request gets a new provider with an empty lock, but all of them share one registry, so the
// main and package isolates see the same published package.
class LocalEchoer final : public session_engine::PackageProviderHook {
 public:
  explicit LocalEchoer(script::package::ResolvedPackage package) {
    // The key is read before the next line moves the package away.
    registry_->local.insert(package.key());
    registry_->publish(std::move(package));
  }
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return fresh(); }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return fresh();
  }

 private:
  std::shared_ptr<package_plan::KorvelPackageProvider> fresh() const {
    return std::make_shared<test::FixturePackageProvider>(registry_, package_plan::SharedPackageLock{});
  }
  std::shared_ptr<test::FixtureRegistry> registry_ = std::make_shared<test::FixtureRegistry>();
};

// A session with its files in a temporary home. The constructor writes the files, fills in
// `inner`, then builds the engine from it, and any failure on the way ends the program.
struct LiveSession {
  LiveSession() : dir(temporary_dir()), home(config::Home::resolve(dir)) {
    // The folder is named after the session, "bench", as given to Inner below.
    write_file(dir / "bench" / "modules" / "main.ts", kMain);
    write_file(dir / "bench" / "korvel.lock.json", R"({"packages": [{"specifier": "korvel://local/echoer"}]})");
    inner = std::make_unique<runtime::Inner>(1, home, session::share_text("bench"), session::share_text("Hero"));
    auto [sender, receiver] = session::make_action_channel();
    inner->own_sender = std::move(sender);
    inner->actions = std::move(receiver);
    runtime::apply_settings(*inner, config::load_settings(home));
    // Made before the manager, which takes this pointer. The manager also gets `pending_actions`,
    // the queue that deliver_all() drains.
    inner->automation_registry = std::make_shared<automation::AutomationRegistry>();
    inner->manager = std::make_unique<automation::Manager>(inner->pending_actions, inner->command_separator,
                                                           inner->automation_registry, inner->raw_lines_wanted);
    // The same manifest and source text are used twice: in the package the provider serves and in
    // the LocalPackage the plan loads. A change to one must reach the other.
    script::package::PackageManifest manifest;
    manifest.version = "1.0.0";
    manifest.permissions.korvel.interop_read = true;
    manifest.permissions.korvel.interop_write = true;
    auto package = script::modules::test::make_package("local", "echoer", "1.0.0", {{"index.ts", std::string(kPackage)}});
    package.manifest = manifest;
    session_engine::EngineServices services;
    services.providers = std::make_shared<LocalEchoer>(package);
    auto transpiler = script::modules::shared_typescript_transpiler(dir / "caches" / "typescript");
    services.transpiler = transpiler;
    // The lambda holds its own shared pointer, so the transpiler lives as long as the services
    // that call it.
    services.plan_services.extract_interop_handles = [transpiler](std::string_view url, std::string_view text) {
      return script::modules::extract_interop_handles(*transpiler, url, text);
    };
    const fs::path folder = dir / "bench" / "packages" / "echoer";
    services.plan_services.load_local_package =
        [=](std::string_view name) -> Result<std::optional<package_plan::LocalPackage>> {
      // Another name gives an empty optional, meaning no such package, rather than an error.
      if (name != "echoer") return std::optional<package_plan::LocalPackage>();
      return std::optional(package_plan::LocalPackage{"echoer", folder, manifest, std::nullopt, {{"index.ts", std::string(kPackage)}}});
    };
    auto built = session_engine::make_session_engine_factory(std::move(services))(*inner);
    if (!built) fail(built.error().full());
    // release() gives up ownership before the cast, and an engine of another type becomes null,
    // which the next line catches.
    engine.reset(dynamic_cast<SessionScriptEngine*>(built->release()));
    if (!engine) fail("no session script engine");
    // Without this isolate only the 50 subscribers in main.ts could hear a tick.
    if (engine->runtime_of(session::IsolateId::package("local", "echoer", "1.0.0")) == nullptr) {
      fail("the package isolate did not start");
    }
    // Runs whatever start-up queued, so that the first measured pass counts only its own
    // deliveries.
    deliver_all();
  }
  ~LiveSession() {
    // The engine was built from `*inner`, so it goes first, and the files go once both are gone.
    // The error code keeps a failed removal from throwing out of the destructor.
    engine.reset();
    inner.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  script::js_runtime::ScriptRuntime* main() { return engine->runtime_of(session::IsolateId::main()); }
  // A global that is not defined converts to NaN, which equals nothing, so the callers' checks
  // fail on it.
  double number(std::string_view global) {
    script::js_runtime::ScriptRuntime::Scope scope(*main());
    auto value = main()->evaluate(scope, fmt::format("globalThis.{}", global), "file:///bench/eval.js");
    if (!value) fail(value.error().full());
    return (*value)->NumberValue(scope.context()).FromMaybe(-1);
  }
  // A global function of the main module, entered in the function table as
  // the ops enter a callback.
  std::uint64_t function(std::string_view name) {
    script::js_runtime::ScriptRuntime::Scope scope(*main());
    auto value = main()->evaluate(scope, fmt::format("globalThis.{}", name), "file:///bench/eval.js");
    if (!value || !(*value)->IsFunction()) fail(fmt::format("no function {}", name));
    auto* state = main()->op_state().try_get<ops::KorvelOpState>();
    // The local handle ends with the scope, so the function is kept in the table and its index
    // returned. Every call adds an entry, even for a name looked up before.
    state->function_handles->emplace_back(scope.isolate(), value->As<v8::Function>());
    return state->function_handles->size() - 1;
  }
  void call(const session::IsolateId& isolate, std::uint64_t fn, const session::SharedCaptures& captures,
            std::uint32_t depth) {
    auto done = engine->call_javascript_function(*inner->manager, isolate, fn, captures.get(), depth);
    if (!done) fail(done.error().full());
  }
  // Runs the queued calls, and what they queue, as the runtime's action
  // loop does; gives how many ran.
  std::size_t deliver_all() {
    std::size_t calls = 0;
    auto& queue = *inner->pending_actions;
    while (!queue.empty()) {
      // Taken out and popped before it runs, because the call may append to this same queue.
      // Actions of other kinds are dropped uncounted. The chain ends only because the engine's
      // depth limit stops it from queueing more, so each call must pass on the action's own depth.
      RuntimeAction action = std::move(queue.front());
      queue.pop_front();
      if (const auto* c = action.get_if<RuntimeAction::CallJsFunction>()) {
        call(c->isolate, c->function, c->captures, c->depth);
        ++calls;
      }
    }
    return calls;
  }

  // Declared before `home`, which is resolved from it, as members are initialised in this order.
  fs::path dir;
  config::Home home;
  std::unique_ptr<runtime::Inner> inner;
  std::unique_ptr<SessionScriptEngine> engine;
  // An empty list rather than a null pointer, for calls that carry no captures.
  const session::SharedCaptures none = std::make_shared<const session::CaptureList>();
};

// Built on the first call and shared by all benchmarks, so the script counters carry over from one
// to the next.
LiveSession& live() {
  static LiveSession session;
  return session;
}

void BM_EmitToHundredSubscribersInTwoIsolates(benchmark::State& state) {
  LiveSession& s = live();
  // Static, because the library may run this function several times to settle the iteration count,
  // and each lookup would add a table entry.
  static const std::uint64_t tick = s.function("__tick");
  std::size_t delivered = 0;
  for (auto _ : state) {
    s.call(session::IsolateId::main(), tick, s.none, 0);
    delivered = s.deliver_all();
  }
  // Checks the last pass only. The direct call of `__tick` is not counted, just the 50 handlers in
  // each isolate.
  if (delivered != 100) fail(fmt::format("{} deliveries, not 100", delivered));
  state.counters["deliveries"] = static_cast<double>(delivered);
}
BENCHMARK(BM_EmitToHundredSubscribersInTwoIsolates)->Unit(benchmark::kMicrosecond);

// The chain's 64 deliveries, and the emit that the limit drops with its
// warning.
void BM_SelfEmittingChainCutAtDepthSixtyFour(benchmark::State& state) {
  LiveSession& s = live();
  static const std::uint64_t chain = s.function("__chain");
  std::size_t delivered = 0;
  for (auto _ : state) {
    s.call(session::IsolateId::main(), chain, s.none, 0);
    delivered = s.deliver_all();
  }
  // The values run from 0 to 63, which makes 64 deliveries with 63 the deepest.
  if (delivered != 64 || s.number("__deepest") != 63) fail(fmt::format("the chain ran {} deliveries", delivered));
}
BENCHMARK(BM_SelfEmittingChainCutAtDepthSixtyFour)->Unit(benchmark::kMicrosecond);

// Post, the package's implementation, its answering emit and the main
// isolate's handler.
void BM_ProcedurePostAndAnswerRoundTrip(benchmark::State& state) {
  LiveSession& s = live();
  static const std::uint64_t ask = s.function("__ask");
  // Earlier runs leave their answers in the counter, so only the difference is compared with this
  // run's iterations.
  const double before = s.number("__answers");
  for (auto _ : state) {
    s.call(session::IsolateId::main(), ask, s.none, 0);
    // One delivery runs `ask` in the package, the other the `answer` handler in the main isolate.
    if (s.deliver_all() != 2) fail("a round trip is two deliveries");
  }
  if (s.number("__answers") - before != static_cast<double>(state.iterations())) fail("answers went missing");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcedurePostAndAnswerRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
