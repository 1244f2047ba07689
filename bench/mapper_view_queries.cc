// What a map view asks of an area per frame and per mouse move, on an area
// of 50,000 rooms (100 by 100 rooms on 5 levels, 2 units apart, 2 to 4
// exits a room): the rooms and the connections of a 1920 by 1080 pixel
// viewport at zoom scales 2, 40 and 200 (pixels per map unit), and the
// hover test, a room square (0.5 units) plus 4 pixels around the pointer.
// Both ask for the level shown, as the views draw one level at a time.
// Reports the rooms and connections found per query.
#include <benchmark/benchmark.h>

#include "cloud/mapper/area_cache.h"
#include "support/map_generator.h"

namespace {

using namespace korvel;

const mapper::AreaCache& area() {
  static const mapper::AreaCache cache = mapper::AreaCache::new_with_area(
      test::generate_area(test::MapGeneratorOptions{.seed = 54, .columns = 100, .rows = 100, .levels = 5}));
  return cache;
}

constexpr float kCentreX = 101.0F, kCentreY = 99.0F;
constexpr std::int32_t kLevel = 2;

void query(benchmark::State& state, float half_w, float half_h) {
  const mapper::AreaCache& a = area();
  std::size_t rooms = 0, links = 0;
  for (auto _ : state) {
    rooms = links = 0;
    a.with_rooms_in(kLevel, kCentreX - half_w, kCentreY - half_h, kCentreX + half_w, kCentreY + half_h,
                    [&](const mapper::RoomPtr& r) {
                      benchmark::DoNotOptimize(r.get());
                      ++rooms;
                    });
    a.with_room_connections_in(kLevel, kCentreX - half_w, kCentreY - half_h, kCentreX + half_w, kCentreY + half_h,
                               [&](const mapper::RoomConnection& c) {
                                 benchmark::DoNotOptimize(&c);
                                 ++links;
                               });
    benchmark::DoNotOptimize(rooms);
  }
  state.counters["rooms"] = static_cast<double>(rooms);
  state.counters["connections"] = static_cast<double>(links);
}

void BM_Viewport(benchmark::State& state) {
  const auto scale = static_cast<float>(state.range(0));
  query(state, 960.0F / scale, 540.0F / scale);
}
BENCHMARK(BM_Viewport)->Arg(2)->Arg(40)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_Hover(benchmark::State& state) {
  const auto scale = static_cast<float>(state.range(0));
  const float half = 0.25F + 4.0F / scale;
  query(state, half, half);
}
BENCHMARK(BM_Hover)->Arg(2)->Arg(40)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
