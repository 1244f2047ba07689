// The atlas searches on the session's runtime thread, at atlases of 1k to
// 1M rooms (areas of 1,000 rooms joined edge to edge, mapper_atlas.h):
// - a path from the first room of the first area to the far corner of the
//   last one (across every area);
// - the unreachable worst case: a goal no exit leads to, so the search
//   expands every room it can reach, or as many as the default budget
//   allows (expanded counts the rooms expanded);
// - the nearest room with a rare tag (one tagged room, in the last area);
// - the path across the 1M-room atlas with no budget, which tells whether
//   the default budget can take it (target: at most 100 ms).
#include <benchmark/benchmark.h>

#include "mapper_atlas.h"

namespace {

using namespace korvel;

struct Ends {
  mapper::RoomKey start, far, nowhere;
};

Ends ends(const mapper::AtlasCache& atlas, std::size_t rooms) {
  const auto docs_options = bench::atlas_options(rooms);
  // The generator's area ids follow from the seeds alone.
  test::MapGeneratorOptions first = docs_options.area, last = docs_options.area;
  last.seed += static_cast<std::uint64_t>(docs_options.areas - 1);
  first.labels = last.labels = 0;
  const map::AreaId a = test::generate_area(first).area.id, z = test::generate_area(last).area.id;
  (void)atlas;
  return Ends{{a, 1}, {z, 500}, {z, 1'000'000}};
}

void BM_PathAcross(benchmark::State& state) {
  const auto rooms = static_cast<std::size_t>(state.range(0));
  const mapper::AtlasCache& atlas = bench::atlas_of(rooms);
  const Ends e = ends(atlas, rooms);
  mapper::PathResult r;
  for (auto _ : state) {
    r = atlas.get_path_between_rooms(e.start, e.far);
    benchmark::DoNotOptimize(r);
  }
  state.counters["found"] = r.outcome == mapper::SearchOutcome::Found;
  state.counters["path_rooms"] = static_cast<double>(r.path.size());
  state.counters["expanded"] = static_cast<double>(r.expanded);
}
BENCHMARK(BM_PathAcross)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_PathAcrossWithoutBudget(benchmark::State& state) {
  const auto rooms = static_cast<std::size_t>(state.range(0));
  const mapper::AtlasCache& atlas = bench::atlas_of(rooms);
  const Ends e = ends(atlas, rooms);
  mapper::PathResult r;
  for (auto _ : state) {
    r = atlas.get_path_between_rooms(e.start, e.far, rooms * 2);
    benchmark::DoNotOptimize(r);
  }
  state.counters["found"] = r.outcome == mapper::SearchOutcome::Found;
  state.counters["path_rooms"] = static_cast<double>(r.path.size());
  state.counters["expanded"] = static_cast<double>(r.expanded);
}
BENCHMARK(BM_PathAcrossWithoutBudget)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PathUnreachable(benchmark::State& state) {
  const auto rooms = static_cast<std::size_t>(state.range(0));
  const mapper::AtlasCache& atlas = bench::atlas_of(rooms);
  const Ends e = ends(atlas, rooms);
  mapper::PathResult r;
  for (auto _ : state) {
    r = atlas.get_path_between_rooms(e.start, e.nowhere);
    benchmark::DoNotOptimize(r);
  }
  state.counters["budget_hit"] = r.outcome == mapper::SearchOutcome::BudgetExhausted;
  state.counters["expanded"] = static_cast<double>(r.expanded);
}
BENCHMARK(BM_PathUnreachable)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_NearestRareTag(benchmark::State& state) {
  const auto rooms = static_cast<std::size_t>(state.range(0));
  const mapper::AtlasCache& base = bench::atlas_of(rooms);
  const Ends e = ends(base, rooms);
  // One room of the atlas carries the tag.
  const mapper::AreaPtr area = base.get_area(e.far.area_id);
  mapper::RoomCache tagged = *area->get_room(e.far.room_number);
  tagged.tags.insert("RELIC");
  const mapper::AtlasCache atlas = base.insert_area(
      e.far.area_id, std::make_shared<const mapper::AreaCache>(
                         area->upsert_room_cache(e.far.room_number, std::make_shared<const mapper::RoomCache>(tagged))));
  mapper::NearestResult r;
  for (auto _ : state) {
    r = atlas.find_nearest_room_matching_tags(e.start, {"relic"}, {});
    benchmark::DoNotOptimize(r);
  }
  state.counters["found"] = r.room.has_value();
  state.counters["expanded"] = static_cast<double>(r.expanded);
}
BENCHMARK(BM_NearestRareTag)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
