// A session's script engine on the paths a session takes: building it (a
// main isolate with the user's modules and ten sandboxed package isolates,
// from real files in a temporary home, through the program's engine factory
// with its host operations and the shared TypeScript transpiler), the cost of
// one game line with subscribers of "sys:receive" (what the runtime does for
// each line: the subscriber test, the payload, host_emit and each handler's
// call), and the poll the runtime makes at every turn of its loop with many
// idle package isolates.
//
// Per-line and poll figures are per iteration (one line, one poll);
// items_per_second is lines (or polls) a second; allocs_per_line counts heap
// allocations of the whole process in operator new (V8's own heap is not
// counted).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "alloc_counter.h"
#include "counted_fires.h"
#include "base/json/json_strict.h"
#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/inner.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/ops/korvel_op_state.h"
#include "game_corpus.h"
#include "core/session_engine/session_script_engine.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/typescript_transpiler.h"
#include "script/js_runtime/script_runtime.h"
#include "support/fixture_package_provider.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using session::RuntimeAction;
using session_engine::SessionScriptEngine;

constexpr std::string_view kServer = "bench";

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "bench_script_engine: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

using bench::write_file;

// The user's main module: a tally of what the game says, kept by a handler
// that reads each line's payload.
constexpr std::string_view kMainModule = R"(import { echo } from "korvel:core";

interface Tally {
  lines: number;
  chars: number;
  damage: number;
  gold: number;
}

const tally: Tally = { lines: 0, chars: 0, damage: 0, gold: 0 };

export function onReceive(matches: { payload: string }): void {
  const { text } = JSON.parse(matches.payload) as { text: string };
  tally.lines++;
  tally.chars += text.length;
  const hit = / for (\d+) damage\./.exec(text);
  if (hit) tally.damage += Number(hit[1]);
  const gold = /^You get (\d+) gold coins/.exec(text);
  if (gold) tally.gold += Number(gold[1]);
}

export function report(): void {
  echo(`${tally.lines} lines, ${tally.damage} damage, ${tally.gold} gold`);
}

(globalThis as Record<string, unknown>).__onReceive = onReceive;
(globalThis as Record<string, unknown>).__tally = tally;
)";

// A package of the shape players publish: a parser in a module of its own
// and an entry that keeps per-channel state.
std::string package_lib(int n) {
  return fmt::format(R"(export interface ChannelLine {{
  channel: string;
  speaker: string;
  text: string;
}}

// Lines of the form "[Channel] Speaker: text".
export function parseChannel(line: string): ChannelLine | undefined {{
  const m = /^\[([^\]]+)\] (\S+): (.*)$/.exec(line);
  if (!m) return undefined;
  return {{ channel: m[1], speaker: m[2], text: m[3] }};
}}

export const packageNumber = {};
)",
                     n);
}

constexpr std::string_view kPackageIndex = R"(import { echo } from "korvel:core";
import { parseChannel, packageNumber, type ChannelLine } from "./lib/parse.ts";

interface Channel {
  name: string;
  lines: number;
  last?: ChannelLine;
}

const channels = new Map<string, Channel>();
const tally = { lines: 0, chars: 0 };

export function onReceive(matches: { payload: string }): void {
  const { text } = JSON.parse(matches.payload) as { text: string };
  tally.lines++;
  tally.chars += text.length;
  const parsed = parseChannel(text);
  if (!parsed) return;
  const channel = channels.get(parsed.channel) ?? { name: parsed.channel, lines: 0 };
  channel.lines++;
  channel.last = parsed;
  channels.set(parsed.channel, channel);
}

export function report(): void {
  echo(`package ${packageNumber}: ${tally.lines} lines on ${channels.size} channels`);
}

(globalThis as Record<string, unknown>).__onReceive = onReceive;
(globalThis as Record<string, unknown>).__tally = tally;
)";

script::package::ResolvedPackage bench_package(int n) {
  auto package = script::modules::test::make_package(
      "bench", fmt::format("pkg{}", n), "1.0.0",
      {{"index.ts", std::string(kPackageIndex)}, {"lib/parse.ts", package_lib(n)}});
  package.manifest.permissions.korvel.session_echo = true;
  return package;
}

// A user's home in a temporary folder: the server's folder with
// modules/main.ts and a lock of `packages` sandboxed packages, each granted
// what it asks for (echo).
fs::path temporary_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-engine-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary home");
  return tmpl;
}

class BenchHome {
 public:
  explicit BenchHome(int packages) : dir_(temporary_dir()), home_(config::Home::resolve(dir_)) {
    const fs::path server = dir_ / kServer;
    write_file(server / "modules" / "main.ts", kMainModule);
    std::string lock = R"({"packages": [)";
    for (int n = 0; n < packages; ++n) {
      lock += fmt::format(
          R"({}{{"specifier": "korvel://bench/pkg{}", "consented_permissions": {{"korvel": {{"session": ["echo"]}}}}}})",
          n == 0 ? "\n  " : ",\n  ", n);
      registry_->publish(bench_package(n));
    }
    lock += "\n]}\n";
    write_file(server / "korvel.lock.json", lock);
  }
  ~BenchHome() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const config::Home& home() const { return home_; }
  const fs::path& dir() const { return dir_; }
  const std::shared_ptr<test::FixtureRegistry>& registry() const { return registry_; }

 private:
  fs::path dir_;
  config::Home home_;
  std::shared_ptr<test::FixtureRegistry> registry_ = std::make_shared<test::FixtureRegistry>();
};

// The packages as a session's provider serves them once fetched: from
// memory, each isolate with a provider of its own.
class MemoryPackages final : public session_engine::PackageProviderHook {
 public:
  explicit MemoryPackages(std::shared_ptr<test::FixtureRegistry> registry) : registry_(std::move(registry)) {}
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return fresh(); }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return fresh();
  }

 private:
  std::shared_ptr<package_plan::KorvelPackageProvider> fresh() {
    return std::make_shared<test::FixturePackageProvider>(registry_, package_plan::SharedPackageLock{});
  }
  std::shared_ptr<test::FixtureRegistry> registry_;
};

// The runtime state an engine is built from, made as the session's runtime
// thread makes it (settings, automation registry, trigger manager).
class RuntimeState {
 public:
  explicit RuntimeState(const config::Home& home)
      : inner_(std::make_unique<runtime::Inner>(1, home, session::share_text(std::string(kServer)),
                                                session::share_text("Hero"))) {
    auto [sender, receiver] = session::make_action_channel();
    inner_->own_sender = std::move(sender);
    inner_->actions = std::move(receiver);
    runtime::apply_settings(*inner_, config::load_settings(home));
    inner_->automation_registry = std::make_shared<automation::AutomationRegistry>();
    inner_->manager = std::make_unique<automation::Manager>(inner_->pending_actions, inner_->command_separator,
                                                            inner_->automation_registry, inner_->raw_lines_wanted);
  }

  runtime::Inner& inner() { return *inner_; }
  // Drops what the engine sent the runtime (notices, wake-ups), as the loop
  // would have taken it.
  std::vector<std::string> drain() {
    std::vector<std::string> lines;
    while (inner_->actions.try_receive()) {
    }
    inner_->pending_actions->clear();
    if (auto batch = inner_->output.flush_buffer_updates()) {
      for (const auto& update : **batch) {
        if (update.line) lines.emplace_back(std::string_view(update.line->text));
      }
    }
    return lines;
  }

 private:
  std::unique_ptr<runtime::Inner> inner_;
};

engine::ScriptEngineFactory factory_with(const BenchHome& home,
                                         std::shared_ptr<script::modules::Transpiler> transpiler) {
  session_engine::EngineServices services;
  services.providers = std::make_shared<MemoryPackages>(home.registry());
  services.transpiler = std::move(transpiler);
  return session_engine::make_session_engine_factory(std::move(services));
}

// The program's transpiler: one for the process, its code cache under the
// home's caches, as program_engine_factory makes it.
std::shared_ptr<script::modules::Transpiler> program_transpiler(const BenchHome& home) {
  return script::modules::shared_typescript_transpiler(home.dir() / "caches" / "typescript");
}

std::unique_ptr<SessionScriptEngine> build_engine(RuntimeState& state, const engine::ScriptEngineFactory& factory,
                                                  std::size_t isolates) {
  auto built = factory(state.inner());
  if (!built) fail(built.error().full());
  std::unique_ptr<SessionScriptEngine> engine(dynamic_cast<SessionScriptEngine*>(built->release()));
  if (!engine) fail("the factory built no session script engine");
  if (engine->isolate_ids().size() != isolates) {
    std::string notices;
    for (const auto& line : state.drain()) notices += "\n  " + line;
    fail(fmt::format("{} isolates built, {} wanted; notices:{}", engine->isolate_ids().size(), isolates, notices));
  }
  return engine;
}

// --- construction ------------------------------------------------------------

constexpr int kPackages = 10;

// Cold: the process has compiled nothing yet. The runtime's code cache of
// its own scripts (the web globals) is emptied, and the transpiler is a new
// one whose tooling isolate starts with this construction, as the first
// session of a started program has it; the process-wide transpiler cannot
// be restarted, so each iteration makes its own of the same kind.
// `first_run`: its on-disk code cache is empty too (a new user's first
// session); otherwise it holds what an earlier run wrote (any later start of
// the program).
void BM_EngineBuildCold(benchmark::State& state) {
  const bool first_run = state.range(0) != 0;
  BenchHome home(kPackages);
  RuntimeState runtime_state(home.home());
  const fs::path kept_cache = home.dir() / "caches" / "typescript-kept";
  if (!first_run) {
    auto writer = std::make_shared<script::modules::TypeScriptTranspiler>(kept_cache);
    if (!writer->transpile("file:///warm.ts", "export const x: number = 1;\n")) fail("cannot fill the code cache");
  }
  bool cache_used = false;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path cache = home.dir() / "caches" / "typescript";
    std::error_code ec;
    fs::remove_all(cache, ec);
    if (!first_run) fs::copy(kept_cache, cache, fs::copy_options::recursive);
    script::js_runtime::forget_script_code_cache();
    auto transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(cache);
    state.ResumeTiming();

    auto engine = build_engine(runtime_state, factory_with(home, transpiler), kPackages + 1);

    state.PauseTiming();
    cache_used = transpiler->used_code_cache();
    engine.reset();
    transpiler.reset();
    runtime_state.drain();
    state.ResumeTiming();
  }
  state.counters["transpiler_code_cache"] = cache_used ? 1 : 0;
}
BENCHMARK(BM_EngineBuildCold)->ArgName("first_run")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Warm: a reload. The engine before it has run in this process, so the
// shared transpiler is up and the runtime's own scripts are compiled; the
// old engine is dropped first, as a reload drops it.
void BM_EngineBuildWarm(benchmark::State& state) {
  BenchHome home(kPackages);
  RuntimeState runtime_state(home.home());
  const auto factory = factory_with(home, program_transpiler(home));
  auto engine = build_engine(runtime_state, factory, kPackages + 1);
  for (auto _ : state) {
    state.PauseTiming();
    engine.reset();
    runtime_state.drain();
    state.ResumeTiming();
    engine = build_engine(runtime_state, factory, kPackages + 1);
  }
}
BENCHMARK(BM_EngineBuildWarm)->Unit(benchmark::kMillisecond);

// --- one game line with subscribers of "sys:receive" ---------------------------

// The payload the runtime builds for "sys:receive", as it builds it.
std::string receive_payload(std::string_view text) {
  Json j = Json::object();
  j["text"] = std::string(text);
  return dump_json(j);
}

const std::vector<bench::CorpusLine>& corpus() {
  static const std::vector<bench::CorpusLine> lines = bench::make_corpus(4096);
  return lines;
}

// Built once and kept for the benchmarks of the process: an engine with
// `packages` package isolates, everything polled once after construction.
struct LiveEngine {
  explicit LiveEngine(int packages) : home(packages), state(home.home()) {
    engine = build_engine(state, factory_with(home, program_transpiler(home)), static_cast<std::size_t>(packages) + 1);
    (void)engine->poll_event_loop();
    state.drain();
    for (const auto& id : engine->isolate_ids()) {
      if (id.is_main()) continue;
      packages_ids.push_back(id);
    }
    std::sort(packages_ids.begin(), packages_ids.end(),
              [](const session::IsolateId& a, const session::IsolateId& b) { return a.debug() < b.debug(); });
  }
  ~LiveEngine() {
    engine.reset();
    state.drain();
  }

  // The module's handler (or, not `parses`, one that only counts the
  // line), registered as a subscription op would register it.
  std::uint64_t register_handler(const session::IsolateId& id, bool parses) {
    auto* runtime = engine->runtime_of(id);
    if (runtime == nullptr) fail("no isolate " + id.debug());
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(
        scope, parses ? "globalThis.__onReceive" : "(matches) => { globalThis.__tally.lines++; }",
        "file:///bench/eval.js");
    if (!value || !(*value)->IsFunction()) fail("no handler in " + id.debug());
    auto* op_state = runtime->op_state().try_get<ops::KorvelOpState>();
    if (op_state == nullptr || !op_state->function_handles) fail("no op state in " + id.debug());
    op_state->function_handles->emplace_back(scope.isolate(), value->As<v8::Function>());
    return op_state->function_handles->size() - 1;
  }

  // The lines the handlers of an isolate counted.
  double counted(const session::IsolateId& id) {
    auto* runtime = engine->runtime_of(id);
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(scope, "globalThis.__tally.lines", "file:///bench/eval.js");
    if (!value) fail(value.error().full());
    return (*value)->NumberValue(scope.context()).FromMaybe(-1);
  }
  void reset_counts() {
    for (const auto& id : engine->isolate_ids()) {
      auto* runtime = engine->runtime_of(id);
      script::js_runtime::ScriptRuntime::Scope scope(*runtime);
      (void)runtime->evaluate(scope, "globalThis.__tally.lines = 0", "file:///bench/eval.js");
    }
  }

  BenchHome home;
  RuntimeState state;
  std::unique_ptr<SessionScriptEngine> engine;
  std::vector<session::IsolateId> packages_ids;
};

std::map<int, std::unique_ptr<LiveEngine>>& live_engines() {
  static std::map<int, std::unique_ptr<LiveEngine>> engines;
  return engines;
}

LiveEngine& live_engine(int packages) {
  auto& slot = live_engines()[packages];
  if (!slot) slot = std::make_unique<LiveEngine>(packages);
  return *slot;
}

enum class Where { Main = 0, Packages = 1 };

// The polls of one turn of the runtime loop: until no isolate is left
// ready, at most the loop's bound.
void turn_polls(SessionScriptEngine& engine) {
  for (int i = 0; i < runtime::kEventLoopPolls; ++i) {
    if (engine.poll_event_loop().state != engine::EventLoopPoll::State::Done) return;
  }
}

// One line as the runtime handles it: the subscriber test, the payload with
// the line's text, host_emit, and each CallJsFunction it returns run as the
// dispatcher runs it, into handlers that parse the payload. `subscribers`
// handlers all in the main isolate, or one in each package isolate.
// `turn_polls`: also the polls the loop makes at the start of each turn the
// line takes (the line, each call, the line's routing); a call marks its
// isolate ready, so the next turn polls that isolate's event loop. Not
// `parses`: handlers that only count, which leaves the engine's own cost of
// a call.
void BM_SysReceiveLine(benchmark::State& state) {
  const auto subscribers = static_cast<std::size_t>(state.range(0));
  const auto where = static_cast<Where>(state.range(1));
  const bool polls = state.range(2) != 0;
  const bool parses = state.range(3) != 0;
  LiveEngine& live = live_engine(kPackages);
  auto& engine = *live.engine;
  auto& manager = *live.state.inner().manager;
  std::vector<session_engine::EventSubscriber> list;
  for (std::size_t k = 0; k < subscribers; ++k) {
    const session::IsolateId id =
        where == Where::Main ? session::IsolateId::main() : live.packages_ids[k % live.packages_ids.size()];
    list.push_back({id, live.register_handler(id, parses)});
  }
  (*engine.event_subscribers())["sys:receive"] = list;
  live.reset_counts();

  const auto& lines = corpus();
  std::size_t at = 0;
  const std::size_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const std::string& text = lines[at++ % lines.size()].text;
    if (polls) turn_polls(engine);
    std::vector<RuntimeAction> calls;
    if (engine.has_event_subscribers("sys:receive")) calls = engine.host_emit("sys:receive", receive_payload(text));
    for (auto& action : calls) {
      if (polls) turn_polls(engine);
      auto* call = action.get_if<RuntimeAction::CallJsFunction>();
      engine.set_is_captured(call->isolate, true);
      auto done = engine.call_javascript_function(manager, call->isolate, call->function, call->captures.get(), call->depth);
      if (!done) fail(done.error().full());
      if (const auto* message = done->get_if<session::ActionResult::Message>()) fail(message->text);
      (void)engine.get_is_captured(call->isolate);
    }
    if (polls) turn_polls(engine);
  }
  const std::size_t allocations = g_allocations.load() - allocations_before;
  (*engine.event_subscribers()).erase("sys:receive");
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_line"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));

  // Every handler saw every line.
  double seen = 0;
  for (const auto& id : engine.isolate_ids()) seen += live.counted(id);
  const double wanted = static_cast<double>(state.iterations()) * static_cast<double>(subscribers);
  if (seen != wanted) fail(fmt::format("the handlers counted {} lines, {} wanted", seen, wanted));
  live.state.drain();
  (void)engine.poll_event_loop();
}
BENCHMARK(BM_SysReceiveLine)
    ->ArgNames({"subscribers", "in_packages", "turn_polls", "parses"})
    ->Args({0, 0, 0, 1})
    ->Args({10, 0, 0, 1})
    ->Args({10, 1, 0, 1})
    ->Args({10, 0, 0, 0})
    ->Args({0, 0, 1, 1})
    ->Args({10, 0, 1, 1})
    ->Args({10, 1, 1, 1});

// host_emit alone with 10 subscribers: what the engine itself adds to a
// line before any script runs.
void BM_HostEmit(benchmark::State& state) {
  const auto subscribers = static_cast<std::size_t>(state.range(0));
  LiveEngine& live = live_engine(kPackages);
  auto& engine = *live.engine;
  std::vector<session_engine::EventSubscriber> list;
  for (std::size_t k = 0; k < subscribers; ++k) list.push_back({live.packages_ids[k % live.packages_ids.size()], 0});
  (*engine.event_subscribers())["sys:receive"] = list;
  const std::string payload = receive_payload(corpus().front().text);
  const std::size_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    auto calls = engine.host_emit("sys:receive", payload);
    benchmark::DoNotOptimize(calls.data());
  }
  const std::size_t allocations = g_allocations.load() - allocations_before;
  (*engine.event_subscribers()).erase("sys:receive");
  state.counters["allocs_per_emit"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_HostEmit)->ArgName("subscribers")->Arg(1)->Arg(10);

// --- trigger bodies ----------------------------------------------------------

// One firing of an inline trigger body as the dispatcher runs it: the
// captured flag set, the body run with its captures (a line's text and one
// group, as a pattern's leftmost match gives them) and the flag read back,
// each `fires` times for one line. `turn_polls`: the poll the loop makes
// before each action as well. The body is the flood benchmark's, which
// counts its fires and what it read.
void BM_TriggerFire(benchmark::State& state) {
  const auto fires = static_cast<std::size_t>(state.range(0));
  const bool polls = state.range(1) != 0;
  LiveEngine& live = live_engine(kPackages);
  auto& engine = *live.engine;
  auto& manager = *live.state.inner().manager;
  const session::IsolateId main = session::IsolateId::main();
  auto script = engine.add_script(main, {std::string(bench::kCountBody), "trigger 'bench'", false});
  if (!script) fail(script.error().full());
  const auto& lines = corpus();
  std::vector<session::SharedCaptures> captures;
  for (const auto& line : lines) {
    auto list = std::make_shared<session::CaptureList>(2);
    (*list)[0].text = session::CaptureText(line.text);
    (*list)[1].text = session::CaptureText(std::string_view(line.text).substr(0, line.text.size() / 2));
    captures.push_back(std::move(list));
  }
  std::size_t at = 0;
  const std::size_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    const session::SharedCaptures& line = captures[at++ % captures.size()];
    for (std::size_t k = 0; k < fires; ++k) {
      if (polls) turn_polls(engine);
      engine.set_is_captured(main, true);
      auto done = engine.run_script(manager, main, *script, line.get(), 1);
      if (!done) fail(done.error().full());
      if (const auto* message = done->get_if<session::ActionResult::Message>()) fail(message->text);
      (void)engine.get_is_captured(main);
    }
  }
  const std::size_t allocations = g_allocations.load() - allocations_before;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fires));
  state.counters["allocs_per_fire"] = benchmark::Counter(static_cast<double>(allocations) /
                                                         static_cast<double>(state.iterations() * fires));
  live.state.drain();
  (void)engine.poll_event_loop();
}
BENCHMARK(BM_TriggerFire)->ArgNames({"fires", "turn_polls"})->Args({1, 0})->Args({1, 1})->Args({3, 1});

// --- polls ---------------------------------------------------------------------

// The runtime's poll at every turn with `packages` idle package isolates
// (and the main isolate): nothing woke any of them and no timer is set.
void BM_PollIdle(benchmark::State& state) {
  LiveEngine& live = live_engine(static_cast<int>(state.range(0)));
  auto& engine = *live.engine;
  (void)engine.poll_event_loop();
  for (auto _ : state) {
    auto poll = engine.poll_event_loop();
    benchmark::DoNotOptimize(poll.state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollIdle)->ArgName("idle_packages")->Arg(0)->Arg(10)->Arg(50);

// One package isolate among 50 woken before each poll, as its waker (a
// resolved promise, a finished fetch) marks it: only that one is polled.
void BM_PollOneWoken(benchmark::State& state) {
  LiveEngine& live = live_engine(50);
  auto& engine = *live.engine;
  (void)engine.poll_event_loop();
  const session::IsolateId woken = live.packages_ids[live.packages_ids.size() / 2];
  const std::size_t allocations_before = g_allocations.load();
  for (auto _ : state) {
    engine.mark_isolate_ready(woken);
    auto poll = engine.poll_event_loop();
    benchmark::DoNotOptimize(poll.state);
  }
  const std::size_t allocations = g_allocations.load() - allocations_before;
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_poll"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PollOneWoken);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The engines go before the process's V8 platform does.
  live_engines().clear();
  return 0;
}
