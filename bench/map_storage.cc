// Where a session keeps its maps, on the user's path: a session's tier
// stack (build_session_mapper) over a server's maps folder in a temporary
// home, areas from the shared generator written as the local store writes
// them (pretty JSON).
// - RoomEdit: one room's title changed through the mapper in an area whose
//   file is about 5 MB, timed until the local store has kept it (its
//   journal record written; the file itself is rewritten only when the
//   journal is folded into it); p50 and p99 in ms.
// - ListAreas: the mapper's listing over 500 area files once loaded, as
//   every sync pass asks it.
// - LoadAll: a new session's first load of every area (the folder scan
//   included): 200 files of 200 rooms, one file of about 50 MB, and 100
//   files of 1,000 rooms (about 200 MB), with the peak resident size the
//   load reached above what the process held before it.
// - CachedArea: the cloud tier's read of a 1,000-room area, a disk-cache
//   hit (read, parse, check) against a download (the service's body parsed,
//   then written to the cache). The service is played in memory: the
//   download's figure leaves out the network.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <thread>
#include <vector>

#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/map/map_json.h"
#include "cloud/mapper/generated_atlas.h"
#include "cloud/run_awaitable.h"
#include "fixture_files.h"
#include "support/recording_map_backend.h"
#include "ui/sessions/session_map.h"

namespace {

using namespace korvel;
namespace fs = std::filesystem;
using test::run_awaitable;

const bench::TempHome g_home("map-storage");

const fs::path& bench_home() { return g_home.path(); }

std::string pretty(const map::AreaWithDetails& area) { return *map::write_json(area, map::JsonLayout::Pretty); }

test::MapGeneratorOptions area_options(std::uint64_t seed, int columns, int rows, int levels) {
  test::MapGeneratorOptions o;
  o.seed = seed;
  o.columns = columns;
  o.rows = rows;
  o.levels = levels;
  return o;
}

// A server's maps folder holding `areas`; returns its size in bytes.
std::size_t lay_out(const fs::path& root, const std::vector<map::AreaWithDetails>& areas) {
  std::error_code ec;
  fs::remove_all(root, ec);
  std::size_t bytes = 0;
  for (const map::AreaWithDetails& area : areas) {
    const std::string text = pretty(area);
    bytes += text.size();
    bench::write_file(backends::LocalBackend::area_path(root, area.area.id), text);
  }
  return bytes;
}

// A new session of the server: its stack, loaded.
std::shared_ptr<ui::sessions::SessionMapper> open_session(const fs::path& root) {
  auto session = ui::sessions::build_session_mapper(bench_home() / "cache", root);
  auto loaded = run_awaitable(session->mapper().load_all_areas());
  if (!loaded) {
    std::fprintf(stderr, "benchmark: load failed: %s\n", loaded.error().display().c_str());
    std::abort();
  }
  return session;
}

void wait_for_writes(const mapper::Mapper& m, std::uint64_t done) {
  while (m.stats().succeeded.load() + m.stats().failed.load() < done) std::this_thread::yield();
}

void BM_RoomEdit(benchmark::State& state) {
  const fs::path root = bench_home() / "edit";
  // 40 by 28 rooms on 2 levels: about 5 MB.
  const map::AreaWithDetails area = test::generate_area(area_options(55, 40, 28, 2));
  const std::size_t bytes = lay_out(root, {area});
  auto session = open_session(root);
  const mapper::Mapper& m = session->mapper();
  std::vector<double> ms;
  std::uint64_t sent = m.stats().queued.load();
  int n = 0;
  for (auto _ : state) {
    map::RoomUpdates u;
    u.title = "Edited " + std::to_string(n);
    const map::RoomKey key{area.area.id, 1 + (n * 997) % static_cast<int>(area.rooms.size())};
    ++n;
    const auto t0 = std::chrono::steady_clock::now();
    m.upsert_room(key, std::move(u));
    wait_for_writes(m, ++sent);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (m.stats().failed.load() != 0) state.SkipWithError("an edit failed");
  std::ranges::sort(ms);
  state.counters["file_mb"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_RoomEdit)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ListAreas(benchmark::State& state) {
  const fs::path root = bench_home() / "list";
  std::vector<map::AreaWithDetails> areas;
  for (int i = 0; i < 500; ++i) areas.push_back(test::generate_area(area_options(1000 + i, 10, 10, 1)));
  lay_out(root, areas);
  auto session = open_session(root);
  std::size_t listed = 0;
  for (auto _ : state) {
    auto list = run_awaitable(session->mapper().list_areas());
    listed = list ? list->size() : 0;
    benchmark::DoNotOptimize(list);
  }
  state.counters["areas"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListAreas)->Unit(benchmark::kMillisecond);

// The process's resident peak in bytes, and a reset of it (Linux 4.0 on).
std::size_t peak_resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
std::size_t resident() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak is the resident size the load reached above what the process
// held before it, the largest of the iterations.
void load_all(benchmark::State& state, const fs::path& root, std::size_t bytes) {
  double peak_mb = 0;
  std::size_t rooms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::malloc_trim(0);
    const std::size_t before = resident();
    reset_peak_resident();
    state.ResumeTiming();
    auto session = open_session(root);
    state.PauseTiming();
    peak_mb = std::max(peak_mb, static_cast<double>(peak_resident() - before) / 1048576.0);
    rooms = 0;
    for (const auto& [id, slot] : session->mapper().get_current_atlas()->areas()) rooms += slot.cache->rooms().size();
    session.reset();
    state.ResumeTiming();
  }
  if (rooms == 0) state.SkipWithError("nothing loaded");
  state.counters["rooms"] = static_cast<double>(rooms);
  state.counters["folder_mb"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["peak_mb"] = peak_mb;
}

void BM_LoadAll200Files(benchmark::State& state) {
  const fs::path root = bench_home() / "load200";
  test::GeneratedAtlasOptions options;
  options.areas = 200;
  options.area = area_options(200, 20, 10, 1);
  const std::size_t bytes = lay_out(root, test::generated_area_documents(options));
  load_all(state, root, bytes);
}
BENCHMARK(BM_LoadAll200Files)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadAll100kRooms(benchmark::State& state) {
  const fs::path root = bench_home() / "load100k";
  test::GeneratedAtlasOptions options;
  options.areas = 100;
  options.area = area_options(300, 40, 25, 1);
  const std::size_t bytes = lay_out(root, test::generated_area_documents(options));
  load_all(state, root, bytes);
}
BENCHMARK(BM_LoadAll100kRooms)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadAll50MbFile(benchmark::State& state) {
  const fs::path root = bench_home() / "load50";
  // 110 by 100 rooms on 2 levels: about 50 MB.
  const std::size_t bytes = lay_out(root, {test::generate_area(area_options(56, 110, 100, 2))});
  load_all(state, root, bytes);
}
BENCHMARK(BM_LoadAll50MbFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The service's answer arrives as text and is parsed, as the cloud client
// parses a response body.
class ServedFromText final : public test::RecordingMapBackend {
 public:
  explicit ServedFromText(const map::AreaWithDetails& area) : body_(*map::write_json(area, map::JsonLayout::Compact)) {
    put_area(area);
  }
  bool has_credential() const override { return true; }
  backends::Pending<map::AreaWithDetails> get_area(map::AreaId) override {
    auto parsed = map::read_json_text<map::AreaWithDetails>(body_);
    if (!parsed) co_return cloud::api::CloudError::from_json(parsed.error());
    co_return std::move(*parsed);
  }

 private:
  std::string body_;
};

void BM_CachedArea(benchmark::State& state) {
  const bool hit = state.range(0) == 1;
  map::AreaWithDetails area = test::generate_area(area_options(57, 25, 20, 2));
  area.area.rev = 3;
  area.area.access = map::AreaAccess{true, true, false, false, true, true};
  auto service = std::make_shared<ServedFromText>(area);
  const fs::path root = bench_home() / "cache-tier";
  {
    // The file a hit reads.
    backends::cached::CachedBackend first(service, root);
    (void)run_awaitable(first.get_area(area.area.id));
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A new session's cache: nothing in memory.
    backends::cached::CachedBackend cache(service, root);
    if (hit) (void)run_awaitable(cache.list_areas());
    state.ResumeTiming();
    auto read = run_awaitable(cache.get_area(area.area.id));
    if (!read) state.SkipWithError("read failed");
    const bool from_cache = cache.last_area_source(area.area.id) == backends::AreaSource::Cache;
    if (from_cache != hit) state.SkipWithError("the read did not come from where it should");
  }
  state.SetLabel(hit ? "disk hit" : "download");
}
BENCHMARK(BM_CachedArea)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
