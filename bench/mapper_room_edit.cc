// One room edit as the mapper makes it, at atlases of 1k, 10k, 100k and 1M
// rooms (areas of 1,000 rooms, mapper_atlas.h): load the published
// snapshot, patch the room, make its area anew (what touches the room in
// its connections and both R-trees), put the area into a new snapshot and
// publish it by compare-and-swap.
// Reports the edit's p50 and p99 in microseconds over 2,000 edits of
// rooms spread over the atlas, and the heap that each old snapshot holds
// while a reader keeps it (retained_kb_per_snapshot) next to the heap of
// the whole atlas (atlas_mb).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "mapper_atlas.h"

namespace {

std::atomic<std::size_t> g_live{0};

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live.fetch_add(::malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p != nullptr) g_live.fetch_sub(::malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace korvel;
using mapper::AtlasCache;

void edit_once(std::atomic<std::shared_ptr<const AtlasCache>>& cell, const mapper::RoomKey& key, int n) {
  for (;;) {
    std::shared_ptr<const AtlasCache> current = cell.load();
    const mapper::AreaPtr area = current->get_area(key.area_id);
    const mapper::RoomPtr room = area->get_room(key.room_number);
    map::RoomUpdates patch;
    patch.title = "Edited " + std::to_string(n);
    auto next_room = std::make_shared<const mapper::RoomCache>(room->apply_updates(std::move(patch)));
    auto next_area = std::make_shared<const mapper::AreaCache>(area->upsert_room_cache(key.room_number, next_room));
    auto next = std::make_shared<const AtlasCache>(current->insert_area(key.area_id, std::move(next_area)));
    if (cell.compare_exchange_strong(current, std::move(next))) return;
  }
}

void BM_RoomEdit(benchmark::State& state) {
  const auto rooms = static_cast<std::size_t>(state.range(0));
  const std::size_t before_atlas = g_live.load();
  const AtlasCache& base = bench::atlas_of(rooms);
  const std::size_t atlas_bytes = g_live.load() - before_atlas;
  std::vector<mapper::RoomKey> keys;
  for (const auto& [id, slot] : base.areas()) {
    for (int r = 1; r <= 1000; r += 97) keys.push_back(mapper::RoomKey{id, r});
  }
  std::atomic<std::shared_ptr<const AtlasCache>> cell(std::make_shared<const AtlasCache>(base));
  std::vector<double> micros;
  double retained_kb = 0;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 2000; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      edit_once(cell, keys[static_cast<std::size_t>(i * 7919) % keys.size()], i);
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    // Readers holding 100 successive snapshots: what they keep alive.
    std::vector<std::shared_ptr<const AtlasCache>> held;
    const std::size_t before = g_live.load();
    for (int i = 0; i < 100; ++i) {
      held.push_back(cell.load());
      edit_once(cell, keys[static_cast<std::size_t>(i * 31) % keys.size()], i);
    }
    retained_kb = static_cast<double>(g_live.load() - before) / 100.0 / 1024.0;
  }
  std::ranges::sort(micros);
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["retained_kb_per_snapshot"] = retained_kb;
  state.counters["atlas_mb"] = static_cast<double>(atlas_bytes) / 1048576.0;
}
BENCHMARK(BM_RoomEdit)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
