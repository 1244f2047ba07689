// A user's trigger handler on every game line: it reads the line and gags
// the spam or highlights a word, through the `line` handle of korvel:core.
// Each line goes the runtime's way: the line in flight is set for the
// handler, the handler runs, the runtime applies the queued edits, takes
// the routing record and routes the line into its pending updates, flushed
// every 4096. Target: at least 500,000 lines a second through one handler,
// over 100,000 lines.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/runtime/pane_registry.h"
#include "core/runtime/session_output.h"
#include "core/ops/isolate_extensions.h"
#include "game_lines.h"
#include "script/js_runtime/script_runtime.h"

namespace {

namespace fs = std::filesystem;
using korvel::lines::SharedStyledLine;
using korvel::script::js_runtime::ScriptRuntime;

constexpr std::size_t kLines = 100'000;
constexpr std::size_t kFlushAt = 4096;

fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-lines-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// Game lines of every kind; every eighth says "foo" (the spam to gag).
std::vector<SharedStyledLine> corpus() {
  std::vector<SharedStyledLine> lines;
  lines.reserve(kLines);
  for (std::size_t n = 0; n < kLines; ++n) {
    auto line = bench::game_line(bench::kLineKinds[n % bench::kLineKinds.size()], n);
    if (n % 8 == 0) line.text.replace(0, 3, "foo");
    lines.push_back(korvel::lines::share(line));
  }
  return lines;
}

struct Session {
  korvel::runtime::SessionOutput output;
  std::shared_ptr<korvel::runtime::PaneRegistry> panes = std::make_shared<korvel::runtime::PaneRegistry>();
  std::shared_ptr<korvel::runtime::LineRouting> routing = std::make_shared<korvel::runtime::LineRouting>();
  korvel::ops::SessionHandles handles = korvel::ops::SessionHandles::fresh("bench");
  std::unique_ptr<ScriptRuntime> runtime;

  Session() {
    // The objects the runtime itself works on, as the engine hands them over.
    handles.line_operations = output.shared_line_operations();
    handles.line_counter = output.shared_line_counter();
    handles.recent_lines = output.shared_emitted_lines();
    handles.panes = panes;
    handles.line_routing = routing;
    auto built = korvel::ops::build_isolate_extensions(handles, 1, korvel::session::IsolateId::main(),
                                                             korvel::ops::KorvelGrants::all(),
                                                             (bench_dir() / "data").string(), {});
    korvel::script::js_runtime::ScriptRuntimeOptions options;
    options.data_dir = bench_dir() / "runtime";
    options.extensions = std::move(built.extensions);
    auto made = ScriptRuntime::create(std::move(options));
    if (!made) std::abort();
    runtime = std::move(*made);
  }
};

void BM_TriggerHandlerGagsOrHighlights(benchmark::State& state) {
  const auto lines = corpus();
  Session session;
  ScriptRuntime::Scope scope(*session.runtime);
  auto* isolate = scope.isolate();
  auto handler = session.runtime->evaluate(scope,
                                           "(() => { const { line } = __korvel_user_api;"
                                           "  return () => { if (line.text.includes('foo')) line.gag();"
                                           "                 else line.highlight('coins', { fg: 'yellow' }); };"
                                           "})()",
                                           "handler.js");
  if (!handler) std::abort();
  auto function = handler->As<v8::Function>();
  std::size_t shown = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      *session.handles.current_line = line;
      {
        v8::HandleScope handles(isolate);
        if (!session.runtime->call(scope, function, v8::Undefined(isolate), {})) std::abort();
      }
      session.handles.current_line->reset();
      auto edited = session.output.apply_pending_line_operations(line);
      korvel::runtime::LineRouting routing = std::exchange(*session.routing, {});
      session.output.route_complete_line(std::move(edited), routing, *session.panes);
      if (session.output.pending_count() >= kFlushAt) benchmark::DoNotOptimize(session.output.flush_buffer_updates());
    }
    benchmark::DoNotOptimize(session.output.flush_buffer_updates());
    shown = session.output.line_counter();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * lines.size()), benchmark::Counter::kIsRate);
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_TriggerHandlerGagsOrHighlights)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
