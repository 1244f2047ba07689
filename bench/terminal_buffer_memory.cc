// Resident memory of a session showing 17 full panes: 17 terminal buffers
// of 100,000 lines of 80 bytes each, one kind of line at a time. Reports
// the process's resident memory with the panes full (rss_mb), what filling
// them added (growth_mb) and that growth per held line. Run one kind per
// process (--benchmark_filter=.../N) for figures untouched by the kinds
// before it; each kind also hands its memory back before the next starts.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "game_lines.h"
#include "ui/terminal/terminal_buffer.h"

namespace {

using korvel::ui::TerminalBuffer;

constexpr int kPanes = 17;

double resident_bytes() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void BM_SeventeenFullPanes(benchmark::State& state) {
  const auto kind = static_cast<bench::LineKind>(state.range(0));
  constexpr double kMiB = 1024.0 * 1024.0;
  for (auto _ : state) {
    ::malloc_trim(0);
    const double before = resident_bytes();
    double after = 0;
    {
      std::vector<TerminalBuffer> panes;
      panes.reserve(kPanes);
      std::size_t n = 0;
      for (int p = 0; p < kPanes; ++p) {
        panes.push_back(TerminalBuffer::new_with_max_lines(TerminalBuffer::kDefaultMaxLines));
        for (std::size_t i = 0; i < TerminalBuffer::kDefaultMaxLines; ++i) {
          panes.back().extend_line(korvel::lines::share(bench::game_line(kind, n++)));
          panes.back().close_line();
        }
      }
      after = resident_bytes();
      benchmark::DoNotOptimize(panes.data());
    }
    ::malloc_trim(0);
    state.counters["rss_mb"] = after / kMiB;
    state.counters["growth_mb"] = (after - before) / kMiB;
    state.counters["growth_bytes_per_line"] =
        (after - before) / (static_cast<double>(kPanes) * static_cast<double>(TerminalBuffer::kDefaultMaxLines));
  }
  state.SetLabel(bench::line_kind_name(kind));
}
BENCHMARK(BM_SeventeenFullPanes)
    ->DenseRange(0, bench::kLineKinds.size() - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
