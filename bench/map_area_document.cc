// Reading a whole-area document of 50,000 rooms (2 to 4 exits a room,
// descriptions of 200 to 800 bytes) from the pretty text of a local map
// file, as the local back-end does when it loads an area. Reports the text's
// size (text_mb), the heap the read holds at its peak, the document
// included (peak_mb), and their ratio (peak_per_text_byte). Writing the
// same document in both layouts is timed too.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "cloud/map/map_json.h"
#include "support/map_generator.h"

namespace {

// Live and peak heap bytes of the program, counted by size class.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(void* p) {
  const std::size_t size = ::malloc_usable_size(p);
  const std::size_t now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr) g_live.fetch_sub(::malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using korvel::map::AreaWithDetails;
using korvel::map::JsonLayout;

const korvel::test::MapGeneratorOptions kOptions{.seed = 52, .columns = 100, .rows = 100, .levels = 5};

const AreaWithDetails& document() {
  static const AreaWithDetails doc = korvel::test::generate_area(kOptions);
  return doc;
}

const std::string& pretty_text() {
  static const std::string text = *korvel::map::write_json(document(), JsonLayout::Pretty);
  return text;
}

void BM_ReadPrettyAreaDocument(benchmark::State& state) {
  const std::string& text = pretty_text();
  double peak = 0;
  for (auto _ : state) {
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto doc = korvel::map::read_json_text<AreaWithDetails>(text);
    if (!doc || doc->rooms.size() != 50'000) state.SkipWithError("the document did not read back");
    peak = static_cast<double>(g_peak.load() - before);
    benchmark::DoNotOptimize(doc);
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["text_mb"] = static_cast<double>(text.size()) / kMiB;
  state.counters["peak_mb"] = peak / kMiB;
  state.counters["peak_per_text_byte"] = peak / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPrettyAreaDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteAreaDocument(benchmark::State& state) {
  const auto layout = state.range(0) == 0 ? JsonLayout::Pretty : JsonLayout::Compact;
  std::size_t size = 0;
  for (auto _ : state) {
    auto text = korvel::map::write_json(document(), layout);
    size = text ? text->size() : 0;
    benchmark::DoNotOptimize(text);
  }
  state.counters["text_mb"] = static_cast<double>(size) / (1024.0 * 1024.0);
  state.SetLabel(layout == JsonLayout::Pretty ? "pretty" : "compact");
}
BENCHMARK(BM_WriteAreaDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
