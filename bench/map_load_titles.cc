// A session's first load of one large area through a mapper over the
// tests' recording back-end, as the session loads it on the map's own
// thread.
// - SameTitles/n: n rooms of one title and one description (a generated
//   wilderness), beside n rooms that each have their own; the counter
//   ns_per_room should stay flat as n doubles.
// - Refetch/n: the same area put into a loaded atlas again, as the sync
//   engine publishes an area it fetched anew.
// - EditBeside/150000: 150,000 rooms with generated descriptions (about
//   120 MB of pretty JSON) load while a script's rooms are made one after
//   another in a 3-room area beside it; slowest_create_ms is the longest
//   one of them took (slowest_pace_ms the longest pace after one, and
//   slowest_at_ms when, from the load's start), creates how many were made
//   during the load.
// - LocalFile/150000: a large area as a file of the local maps, loaded as a
//   session loads it with rooms made beside it (see there).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/mapper/atlas_cell.h"
#include "cloud/mapper/mapper.h"
#include "support/map_generator.h"
#include "support/recording_map_backend.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;

map::AreaWithDetails area_of(std::uint64_t seed, int rooms, bool same_titles, std::size_t description) {
  test::MapGeneratorOptions o;
  o.seed = seed;
  o.columns = 250;
  o.rows = std::max(1, rooms / 250);
  o.levels = 1;
  o.min_description = description;
  o.max_description = description;
  o.labels = 0;
  o.shapes = 0;
  map::AreaWithDetails doc = test::generate_area(o);
  if (same_titles) {
    for (map::RoomWithDetails& r : doc.rooms) {
      r.title = "Wilderness";
      r.description = "Grass runs to the edge of sight.";
    }
  }
  return doc;
}

// The session's stack, with the recording back-end as its cloud tier: the
// edits beside a load then meet the locks a session's edits meet, not the
// recording back-end's own, which it holds while it copies an area out.
struct Loaded {
  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  std::filesystem::path local = std::filesystem::temp_directory_path() /
                                ("korvel-bench-load-local-" + std::to_string(::getpid()));
  std::unique_ptr<sync::IoThread> io = std::make_unique<sync::IoThread>();
  std::optional<mapper::Mapper> mapper;

  Loaded() {
    std::filesystem::remove_all(local);
    auto stack = std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                              backends::LocalBackend::shared_for(local), backend);
    mapper = mapper::Mapper::create(stack, std::filesystem::temp_directory_path() / "korvel-bench-load", io->executor());
  }
  ~Loaded() {
    mapper->close();
    mapper.reset();
    io.reset();
    std::error_code ec;
    std::filesystem::remove_all(local, ec);
  }
  std::future<backends::CloudResult<mapper::LoadMapsSummary>> load() {
    return boost::asio::co_spawn(io->executor(), mapper->load_all_areas(), boost::asio::use_future);
  }
};

void BM_SameTitles(benchmark::State& state, bool same_titles) {
  const auto rooms = static_cast<int>(state.range(0));
  const map::AreaWithDetails doc = area_of(11, rooms, same_titles, 40);
  double seconds = 0;
  for (auto _ : state) {
    Loaded l;
    l.backend->put_area(doc);
    const auto began = Clock::now();
    auto summary = l.load().get();
    seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (!summary) state.SkipWithError(summary.error().display().c_str());
    state.SetIterationTime(seconds);
  }
  state.counters["ns_per_room"] = seconds * 1e9 / static_cast<double>(doc.rooms.size());
}

void BM_Refetch(benchmark::State& state) {
  const auto rooms = static_cast<int>(state.range(0));
  const map::AreaWithDetails doc = area_of(12, rooms, true, 40);
  const mapper::AreaPtr first = mapper::share(mapper::AreaCache::new_with_area(doc));
  const mapper::AreaPtr again = mapper::share(mapper::AreaCache::new_with_area(doc));
  const mapper::AtlasCache atlas = mapper::AtlasCache().insert_area(doc.area.id, first);
  double seconds = 0;
  for (auto _ : state) {
    const auto began = Clock::now();
    mapper::AtlasCache next = atlas.insert_area(doc.area.id, again);
    seconds = std::chrono::duration<double>(Clock::now() - began).count();
    benchmark::DoNotOptimize(next);
    state.SetIterationTime(seconds);
  }
  state.counters["ns_per_room"] = seconds * 1e9 / static_cast<double>(doc.rooms.size());
}

void BM_EditBeside(benchmark::State& state) {
  const auto rooms = static_cast<int>(state.range(0));
  const map::AreaWithDetails big = area_of(13, rooms, false, 800);
  map::AreaWithDetails small;
  small.area.id.value.data[0] = 0x5a;
  small.area.name = "Beside";
  small.area.rev = 1;
  for (int r = 1; r <= 3; ++r) {
    map::RoomWithDetails room;
    room.room_number = r;
    room.title = "Room";
    small.rooms.push_back(room);
  }
  double slowest_ms = 0;
  double slowest_pace_ms = 0;
  double load_ms = 0;
  std::size_t creates = 0;
  for (auto _ : state) {
    Loaded l;
    l.backend->put_area(small);
    if (!l.load().get()) state.SkipWithError("the small area did not load");
    l.backend->put_area(big);
    const auto began = Clock::now();
    auto loading = l.load();
    auto slowest = Clock::duration::zero();
    auto slowest_pace = Clock::duration::zero();
    double slowest_at = 0;
    creates = 0;
    map::RoomUpdates made;
    made.title = "Made beside";
    while (loading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      const auto at = Clock::now();
      if (!l.mapper->create_room(small.area.id, made)) state.SkipWithError("a room was not made");
      const auto paced = Clock::now();
      l.mapper->pace_writes();
      if (paced - at > slowest) slowest_at = std::chrono::duration<double, std::milli>(at - began).count();
      slowest = std::max(slowest, paced - at);
      slowest_pace = std::max(slowest_pace, Clock::now() - paced);
      ++creates;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!loading.get()) state.SkipWithError("the large area did not load");
    load_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    slowest_ms = std::chrono::duration<double, std::milli>(slowest).count();
    slowest_pace_ms = std::chrono::duration<double, std::milli>(slowest_pace).count();
    state.counters["slowest_at_ms"] = slowest_at;
    state.SetIterationTime(load_ms / 1000);
  }
  state.counters["slowest_create_ms"] = slowest_ms;
  state.counters["slowest_pace_ms"] = slowest_pace_ms;
  state.counters["creates"] = static_cast<double>(creates);
  state.counters["load_ms"] = load_ms;
}

// The area as a session meets it on this machine: a file of the server's
// local maps (about 120 MB), read and built by the session's first load
// while a script's rooms are made one after another in a small local area
// beside it. listing_ms is how long the listing took (a script's first
// call about the map waits for it), load_ms the whole load,
// slowest_create_ms the longest a room made beside it took, its write's
// pace included (the local files' writer reads the large file meanwhile,
// so a script that edits fast is paced), and slowest_without_pace_ms the
// same for the edit alone.
void BM_LocalFile(benchmark::State& state) {
  const auto rooms = static_cast<int>(state.range(0));
  const map::AreaWithDetails doc = area_of(14, rooms, false, 100);
  map::AreaWithDetails small;
  small.area.id.value.data[0] = 0x5b;
  small.area.name = "Beside";
  small.area.rev = 1;
  small.rooms.resize(3);
  for (int r = 0; r < 3; ++r) small.rooms[r].room_number = r + 1;
  double listing_ms = 0;
  double load_ms = 0;
  double slowest_ms = 0;
  std::size_t creates = 0;
  for (auto _ : state) {
    Loaded l;
    for (const map::AreaWithDetails* d : {&doc, static_cast<const map::AreaWithDetails*>(&small)}) {
      const auto path = backends::LocalBackend::area_path(l.local, d->area.id);
      std::filesystem::create_directories(path.parent_path());
      std::ofstream out(path, std::ios::binary);
      out << *map::write_json(*d, map::JsonLayout::Pretty);
    }
    state.counters["file_mb"] =
        static_cast<double>(std::filesystem::file_size(backends::LocalBackend::area_path(l.local, doc.area.id))) / 1e6;
    const auto began = Clock::now();
    l.mapper->expect_load();
    auto loading = l.load();
    l.mapper->await_loaded(&small.area.id);
    auto slowest = Clock::duration::zero();
    auto slowest_create = Clock::duration::zero();
    map::RoomUpdates made;
    made.title = "Made beside";
    creates = 0;
    while (loading.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      const auto at = Clock::now();
      if (!l.mapper->create_room(small.area.id, made)) state.SkipWithError("a room was not made");
      const auto paced = Clock::now();
      l.mapper->pace_writes();
      slowest = std::max(slowest, Clock::now() - at);
      slowest_create = std::max(slowest_create, paced - at);
      ++creates;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto summary = loading.get();
    load_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    if (!summary || summary->areas.size() != 2) {
      state.SkipWithError("the areas did not load");
      break;
    }
    listing_ms = std::chrono::duration<double, std::milli>(summary->listing_time).count();
    slowest_ms = std::chrono::duration<double, std::milli>(slowest).count();
    state.counters["slowest_without_pace_ms"] = std::chrono::duration<double, std::milli>(slowest_create).count();
    state.SetIterationTime(load_ms / 1000);
  }
  state.counters["listing_ms"] = listing_ms;
  state.counters["load_ms"] = load_ms;
  state.counters["slowest_create_ms"] = slowest_ms;
  state.counters["creates"] = static_cast<double>(creates);
}

BENCHMARK_CAPTURE(BM_SameTitles, same, true)
    ->Arg(30'000)->Arg(60'000)->Arg(120'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SameTitles, distinct, false)
    ->Arg(30'000)->Arg(60'000)->Arg(120'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refetch)->Arg(30'000)->Arg(60'000)->Arg(120'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditBeside)->Arg(150'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalFile)->Arg(150'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
