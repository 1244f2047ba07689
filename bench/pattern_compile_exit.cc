// What the program's end waited for after a session over a hostile
// automation set: the whole trigger database of long patterns (4 to 16 KB
// alternations, as the Automations window's hostile benchmark has)
// compiling on its background thread; 8 of them take the scanner's compiler
// about 20 s, 60 about 250 s. The exit handler joined that thread, so the
// end took whatever the compile had left (up to compile_ms); now the end
// asks the compiles to stop and, with one still running, leaves without
// waiting: stop_ms is the interface thread's part, and the process ends at
// once after it (its wall time is the compile bench's and half a second).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include "core/automation/pattern_database.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<std::string> hostile_patterns(int count, int salt) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string pattern = fmt::format("^(?:w{}s{}", i, salt);
    const std::size_t length = 4096 + static_cast<std::size_t>(i % 4) * 4096;
    for (int k = 0; pattern.size() < length; ++k) pattern += fmt::format("|[a-z]{{2,{}}}word{}\\d+(x|y)?", 3 + k % 5, k);
    pattern += ")$";
    out.push_back(std::move(pattern));
  }
  return out;
}

// One compile, timed to its end: what the exit waited for at worst.
void BM_HostileDatabaseCompile(benchmark::State& state) {
  int salt = 0;
  for (auto _ : state) {
    auto patterns = hostile_patterns(static_cast<int>(state.range(0)), salt++);
    const auto start = Clock::now();
    auto compiled = automation::compile_database(std::move(patterns));
    state.counters["compile_ms"] = ms_since(start);
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_HostileDatabaseCompile)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

// The end while such a compile runs in the background: the stop's own cost.
// Runs last: the compiles take no jobs after it.
void BM_StopWhileCompiling(benchmark::State& state) {
  automation::DatabaseRequest request;
  request.expressions = hostile_patterns(static_cast<int>(state.range(0)), 1000);
  auto job = automation::request_database(std::move(request), nullptr);
  // Well into the compile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool running = false;
  for (auto _ : state) {
    const auto start = Clock::now();
    running = automation::stop_database_compiles();
    state.counters["stop_ms"] = ms_since(start);
  }
  state.counters["was_compiling"] = running ? 1 : 0;
}
BENCHMARK(BM_StopWhileCompiling)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// As the program ends: without waiting for a compile still running.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (automation::stop_database_compiles()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
