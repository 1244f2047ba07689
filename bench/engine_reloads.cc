// Reloads of one session's scripts, as the user's reload command makes them:
// a real session (its runtime thread, the program's engine factory with the
// shared TypeScript transpiler) with a TypeScript main module that imports a
// module of its own and subscribes to events, a saved trigger with a
// TypeScript body, and a reload after another. Each reload drops the engine
// with its isolate and builds a new one; what an engine leaves behind shows
// as resident memory that grows with the number of reloads.
//
// Figures: the resident size after a few warm-up reloads (the transpiler and
// the code caches are up by then), after `reloads` more, and after as many
// again: the first stretch fills the malloc arenas of V8's worker threads
// to their working size, the second shows whether anything is left behind
// once they have (the growth per reload).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "cloud/api/credential_source.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/session_engine/session_engine_factory.h"
#include "flood_session.h"
#include "fixture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;

constexpr std::string_view kServer = "bench";

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "bench_engine_reloads: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

using bench::write_file;

constexpr std::string_view kMainModule = R"(import { echo, on } from "korvel:core";
import { Tally, count } from "./lib/tally.ts";

const tally: Tally = { lines: 0, chars: 0 };
on("sys:receive", (data: { text: string }) => count(tally, data.text));
(globalThis as Record<string, unknown>).tally = tally;
echo("scripts ready");
)";

constexpr std::string_view kTallyModule = R"(export interface Tally { lines: number; chars: number }
export function count(tally: Tally, text: string): void {
  tally.lines++;
  tally.chars += text.length;
}
)";

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Drains the session's events until the ready that follows `readies` in all;
// counts the readiness events as it goes.
void wait_ready(bench::FloodSession& session, std::size_t& readies, std::size_t wanted,
                std::optional<session::ActionSender>& actions) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (readies < wanted) {
    if (std::chrono::steady_clock::now() > limit) fail("the session did not get ready after a reload");
    session.wait();
    while (auto tagged = session.events().try_receive()) {
      if (const auto* r = tagged->event.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        ++readies;
      }
    }
  }
}

void BM_EngineReloads(benchmark::State& state) {
  const auto reloads = static_cast<std::size_t>(state.range(0));
  std::string tmpl = (fs::temp_directory_path() / "korvel-bench-reloads-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot make a temporary home");
  const fs::path dir = tmpl;
  const config::Home home = config::Home::resolve(dir);
  write_file(dir / kServer / "modules" / "main.ts", kMainModule);
  write_file(dir / kServer / "modules" / "lib" / "tally.ts", kTallyModule);
  fs::create_directories(dir / kServer / "triggers");
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"^(\\w+) arrives$"};
  trigger.script = "const who: string = matches[1];\necho(`hello ${who}`);";
  trigger.language = config::ScriptLang::TS;
  if (!config::save_triggers(home, kServer, {{"greet", trigger}})) fail("cannot save the trigger");

  std::size_t before = 0, middle = 0, after = 0;
  for (auto _ : state) {
    bench::FloodSession session(1, home, std::string(kServer), session_engine::program_engine_factory(home, std::string(config::kDefaultApiBaseUrl),
                                                     cloud::api::CredentialSource{}));
    std::optional<session::ActionSender> actions;
    std::size_t readies = 0;
    const auto reload = [&](std::size_t times) {
      for (std::size_t i = 0; i < times; ++i) {
        for (auto& saved : runtime::load_automation_actions(home, kServer)) {
          (void)session::post_action(*actions, std::move(saved));
        }
        (void)session::post_action(*actions, session::RuntimeAction::Reload{});
        wait_ready(session, readies, readies + 1, actions);
      }
    };
    wait_ready(session, readies, 1, actions);
    reload(10);
    before = resident_bytes();
    reload(reloads);
    middle = resident_bytes();
    reload(reloads);
    after = resident_bytes();
    (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
    for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  state.counters["rss_start_mb"] = static_cast<double>(before) / (1 << 20);
  state.counters["rss_filled_mb"] = static_cast<double>(middle) / (1 << 20);
  state.counters["rss_end_mb"] = static_cast<double>(after) / (1 << 20);
  state.counters["growth_kb_per_reload"] =
      (static_cast<double>(after) - static_cast<double>(middle)) / 1024.0 / static_cast<double>(reloads);
}
BENCHMARK(BM_EngineReloads)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
