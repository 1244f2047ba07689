// The session store as scripts reach it, through a session's real script
// engine (the program's engine factory, its host operations and the user's
// main.ts): reads of Char.Vitals.hp through the live state view of the GMCP
// tree, and one flush after a script turn of 100,000 writes with 100 watches
// and 100 widget bindings on overlapping GMCP-like paths.
//
// Read figures: items_per_second is reads a second on one core. Flush
// figures: the time of the runtime's store flush alone (the writes run with
// the timer paused), with the deliveries it queued checked: one per watch,
// each at one more than the least depth among its matching writes.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/ops/korvel_op_state.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/inner.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/session_engine/session_script_engine.h"
#include "core/store/session_store.h"
#include "script/js_runtime/script_runtime.h"
#include "script/modules/typescript_transpiler.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;
using session::RuntimeAction;
using session_engine::SessionScriptEngine;

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "bench_store_ops: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

using bench::write_file;

// GMCP-like paths of a script's own tree, overlapping: whole messages, their
// fields, and the objects above them.
std::vector<std::string> write_paths() {
  std::vector<std::string> out;
  for (const char* k : {"hp", "maxhp", "mp", "maxmp", "ep", "maxep", "wp", "maxwp", "nl", "string"}) {
    out.push_back(fmt::format("Char.Vitals.{}", k));
  }
  for (const char* k : {"level", "race", "class", "city", "gold"}) out.push_back(fmt::format("Char.Status.{}", k));
  for (const char* k : {"num", "name", "area", "environment"}) out.push_back(fmt::format("Room.Info.{}", k));
  for (int i = 0; i < 40; ++i) out.push_back(fmt::format("Char.Items.List.items[\"{}\"].name", 1000 + i));
  for (int i = 0; i < 20; ++i) out.push_back(fmt::format("Comm.Channel.Players[\"p{}\"].online", i));
  out.push_back("Char.Vitals");
  out.push_back("Room.Info");
  return out;
}

// 100 watched or bound paths: the written ones, their parents, the roots,
// and some nothing writes.
std::vector<std::string> watched_paths() {
  std::vector<std::string> out = write_paths();
  out.resize(70);
  for (const char* p : {"Char", "Room", "Comm", "Char.Status", "Char.Items", "Char.Items.List",
                        "Char.Items.List.items", "Comm.Channel", "Comm.Channel.Players", "Char.Defences"}) {
    out.push_back(p);
  }
  for (int i = 0; out.size() < 100; ++i) out.push_back(fmt::format("Char.Skills.s{}", i));
  return out;
}

std::string js_array(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const auto& t : texts) out += (out.size() > 1 ? "," : "") + dump_json(Json(t));
  return out + "]";
}

std::string main_module() {
  return fmt::format(R"(const g = globalThis as any;
const hook = g.__korvel_store;
const gmcp = g.__korvel_interop_consumer("gmcp").state("");
const writes: string[] = {};
const watched: string[] = {};
g.__readFromRoot = (n: number): number => {{
  let sum = 0;
  for (let i = 0; i < n; i++) sum += Number(gmcp.value.Char.Vitals.hp);
  return sum;
}};
g.__readHeld = (n: number): number => {{
  const vitals = gmcp.value.Char.Vitals;
  let sum = 0;
  for (let i = 0; i < n; i++) sum += Number(vitals.hp);
  return sum;
}};
g.__writes = 0;
g.__write = (): void => {{
  const n = g.__writes;
  for (let i = 0; i < n; i++) hook.set(null, writes[i % writes.length], i);
}};
g.__delivered = new Map<string, number>();
g.__watch = (): void => {{
  for (const path of watched) {{
    hook.watch("user", path, () => g.__delivered.set(path, (g.__delivered.get(path) ?? 0) + 1));
    hook.bind("user", path);
  }}
}};
)",
                     js_array(write_paths()), js_array(watched_paths()));
}

fs::path temporary_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-store-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary home");
  return tmpl;
}

// One session's runtime state and engine, with the GMCP tree a game fills.
struct LiveSession {
  LiveSession() : dir(temporary_dir()), home(config::Home::resolve(dir)) {
    write_file(dir / "bench" / "modules" / "main.ts", main_module());
    inner = std::make_unique<runtime::Inner>(1, home, session::share_text("bench"), session::share_text("Hero"));
    auto [sender, receiver] = session::make_action_channel();
    inner->own_sender = std::move(sender);
    inner->actions = std::move(receiver);
    runtime::apply_settings(*inner, config::load_settings(home));
    inner->automation_registry = std::make_shared<automation::AutomationRegistry>();
    inner->manager = std::make_unique<automation::Manager>(inner->pending_actions, inner->command_separator,
                                                           inner->automation_registry, inner->raw_lines_wanted);
    session_engine::EngineServices services;
    services.transpiler = script::modules::shared_typescript_transpiler(dir / "caches" / "typescript");
    auto built = session_engine::make_session_engine_factory(std::move(services))(*inner);
    if (!built) fail(built.error().full());
    engine.reset(dynamic_cast<SessionScriptEngine*>(built->release()));
    if (!engine) fail("no session script engine");
    (void)engine->poll_event_loop();
    fill_gmcp();
    drain();
  }
  ~LiveSession() {
    engine.reset();
    inner.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void fill_gmcp() {
    auto set = [&](store::StorePath path, std::string_view json) {
      if (!inner->store->set(store::ProducerKey::gmcp(), std::move(path), *parse_json(json), session::IsolateId::main(), 0)) {
        fail("cannot fill the GMCP tree");
      }
    };
    set({"Char", "Vitals"},
        R"({"hp":"412","maxhp":"450","mp":"180","maxmp":"200","ep":"88","maxep":"100","wp":"64","maxwp":"90","nl":"12","string":"H:412/450 M:180/200"})");
    set({"Char", "Status"}, R"({"name":"Hero","level":"42","race":"Elf","class":"Monk","city":"Ashtan","gold":"1200"})");
    set({"Room", "Info"}, R"({"num":3521,"name":"A dusty road","area":"Ashtan","environment":"Road","exits":{"n":3520,"s":3522}})");
    set({"Comm", "Channel", "List"}, R"([{"name":"ct","caption":"City"},{"name":"newbie","caption":"Newbie"}])");
    inner->flush_session_store();
  }
  void drain() {
    while (inner->actions.try_receive()) {
    }
    inner->pending_actions->clear();
    (void)inner->output.flush_buffer_updates();
  }

  v8::Local<v8::Value> eval(script::js_runtime::ScriptRuntime::Scope& scope, std::string_view code) {
    auto value = main()->evaluate(scope, code, "file:///bench/eval.js");
    if (!value) fail(value.error().full());
    return *value;
  }
  script::js_runtime::ScriptRuntime* main() { return engine->runtime_of(session::IsolateId::main()); }
  // A global function of the main module, entered in the function table as
  // the ops enter a callback.
  std::uint64_t function(std::string_view name) {
    script::js_runtime::ScriptRuntime::Scope scope(*main());
    auto value = eval(scope, fmt::format("globalThis.{}", name));
    if (!value->IsFunction()) fail(fmt::format("no function {}", name));
    auto* state = main()->op_state().try_get<ops::KorvelOpState>();
    state->function_handles->emplace_back(scope.isolate(), value.As<v8::Function>());
    return state->function_handles->size() - 1;
  }
  void call(std::uint64_t fn, std::uint32_t depth) {
    const session::CaptureList none;
    auto done = engine->call_javascript_function(*inner->manager, session::IsolateId::main(), fn, &none, depth);
    if (!done) fail(done.error().full());
  }

  fs::path dir;
  config::Home home;
  std::unique_ptr<runtime::Inner> inner;
  std::unique_ptr<SessionScriptEngine> engine;
};

LiveSession& live() {
  static LiveSession session;
  return session;
}

// state.range(0): 0 reads gmcp.value.Char.Vitals.hp (three object hops and
// the leaf), 1 reads .hp of a view of Char.Vitals held by the script.
void BM_StateViewReadVitalsHp(benchmark::State& state) {
  LiveSession& s = live();
  script::js_runtime::ScriptRuntime::Scope scope(*s.main());
  const char* fn = state.range(0) == 0 ? "__readFromRoot" : "__readHeld";
  constexpr int kReads = 100'000;
  const std::string code = fmt::format("globalThis.{}({})", fn, kReads);
  double sum = 0;
  for (auto _ : state) sum = s.eval(scope, code)->NumberValue(scope.context()).FromMaybe(0);
  if (sum != 412.0 * kReads) fail(fmt::format("read {} for {} reads of hp 412", sum, kReads));
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_StateViewReadVitalsHp)->ArgName("held")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100,000 writes by the script, in two calls at delivery depths 5 and 2,
// then the flush the runtime runs after the turn.
void BM_FlushAfterHundredThousandWrites(benchmark::State& state) {
  LiveSession& s = live();
  static const std::uint64_t write = s.function("__write");
  static const bool watching = [&] {
    s.call(s.function("__watch"), 0);
    return true;
  }();
  (void)watching;
  const auto watched = watched_paths();
  std::size_t deliveries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      script::js_runtime::ScriptRuntime::Scope scope(*s.main());
      (void)s.eval(scope, "globalThis.__writes = 90000");
    }
    s.call(write, 5);
    {
      script::js_runtime::ScriptRuntime::Scope scope(*s.main());
      (void)s.eval(scope, "globalThis.__writes = 10000");
    }
    s.call(write, 2);
    if (s.inner->store->journal_size() != 100'000) fail("the writes did not reach the journal");
    state.ResumeTiming();

    s.inner->flush_session_store();

    state.PauseTiming();
    deliveries = 0;
    while (auto action = s.inner->actions.try_receive()) {
      const auto* call = action->get_if<RuntimeAction::CallJsFunction>();
      if (call == nullptr) continue;
      ++deliveries;
      if (call->depth != 3) fail(fmt::format("a delivery at depth {}, not 3", call->depth));
    }
    s.drain();
    state.ResumeTiming();
  }
  // Every watch but the ten on paths nothing writes gets exactly one.
  std::size_t expected = 0;
  const auto written = write_paths();
  for (const auto& w : watched) {
    const bool touched = std::any_of(written.begin(), written.end(), [&](const std::string& p) {
      return p == w || p.starts_with(w + ".") || p.starts_with(w + "[") || w.starts_with(p + ".");
    });
    if (touched) ++expected;
  }
  if (deliveries != expected) fail(fmt::format("{} deliveries for {} touched watches", deliveries, expected));
  state.counters["deliveries"] = static_cast<double>(deliveries);
}
BENCHMARK(BM_FlushAfterHundredThousandWrites)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
