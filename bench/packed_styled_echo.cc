// The packed styled echo, native side: checking a payload and building its
// lines, as a script's styled echo of a status block does (several lines of
// coloured fields, some clickable). Target: at least 1,000,000 runs a second,
// and no allocation per run (the lines themselves, one block each, and the
// send-link commands are what allocate).

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "alloc_counter.h"
#include "core/lines/packed_styled.h"
#include "game_lines.h"

namespace {

using korvel::lines::PackedCallbacks;

struct Payload {
  std::string text;
  std::vector<std::uint32_t> records;
  std::size_t runs = 0;
  std::size_t lines = 0;
};

// `lines` lines of `runs` runs each, as the script side packs them: words of
// a game line in cycling colours (ANSI, RGB, roles, unset); every fourth
// run a send link, every seventh a callback link.
Payload make_payload(std::size_t lines, std::size_t runs) {
  Payload p;
  std::vector<std::uint32_t> sends;
  std::string commands;
  std::string texts;
  p.records = {static_cast<std::uint32_t>(lines), 0};
  for (std::size_t l = 0; l < lines; ++l) {
    const std::string source = bench::game_text(l);
    p.records.push_back(static_cast<std::uint32_t>(runs));
    for (std::size_t r = 0; r < runs; ++r) {
      const std::size_t width = source.size() / runs;
      const std::string piece = source.substr(r * width, width);
      std::uint32_t fg = 0;
      switch (r % 4) {
        case 0: fg = 0x02000000u | static_cast<std::uint32_t>(r % 16); break;
        case 1: fg = 0x01000000u | static_cast<std::uint32_t>(r * 0x010203u & 0xFFFFFFu); break;
        case 2: fg = 0x03000001u; break;
        default: fg = 0; break;
      }
      std::uint32_t link = 0;
      if (r % 4 == 3) {
        link = 0x40000000u | static_cast<std::uint32_t>(sends.size());
        const std::string command = "look " + std::to_string(r);
        commands += command;
        sends.push_back(static_cast<std::uint32_t>(command.size()));
      } else if (r % 7 == 6) {
        link = 0x80000000u;
      }
      p.records.insert(p.records.end(), {static_cast<std::uint32_t>(piece.size()), fg, r == 5 ? 0x02000004u : 0u, link});
      texts += piece;
      ++p.runs;
    }
  }
  p.records[1] = static_cast<std::uint32_t>(sends.size());
  p.records.insert(p.records.end(), sends.begin(), sends.end());
  p.text = commands + texts;
  p.lines = lines;
  return p;
}

void BM_PackedStyledEcho(benchmark::State& state) {
  const Payload p = make_payload(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  const std::uint64_t ids[] = {17};
  const PackedCallbacks callbacks{ids, korvel::lines::make_shared_text("3\x1fmain"), 1};
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load(std::memory_order_relaxed);
    if (!korvel::lines::packed_validate(p.text, p.records, 1)) std::abort();
    auto lines = korvel::lines::packed_echo_lines(p.text, p.records, callbacks);
    if (!lines || lines->size() != p.lines) std::abort();
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(lines->data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.runs));
  state.counters["runs_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * p.runs), benchmark::Counter::kIsRate);
  const double echoes = static_cast<double>(state.iterations());
  state.counters["allocs_per_echo"] = static_cast<double>(allocations) / echoes;
  state.counters["allocs_per_line"] = static_cast<double>(allocations) / (echoes * static_cast<double>(p.lines));
  // Per run beyond the fixed cost of an echo: the list of lines, the list of
  // send links with one command text each, and one block per line.
  state.counters["allocs_per_run"] =
      (static_cast<double>(allocations) / echoes - static_cast<double>(p.lines) - 2 -
       static_cast<double>(p.records[1])) /
      static_cast<double>(p.runs);
}
// Lines x runs per line: a one-line notice, a status block, a wide table.
BENCHMARK(BM_PackedStyledEcho)->Args({1, 4})->Args({8, 8})->Args({24, 16});

}  // namespace

BENCHMARK_MAIN();
