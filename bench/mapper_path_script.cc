// A path query as a script makes it: `mapper.getPathBetweenRooms` from a
// user's function, through the op's argument conversion, the atlas search
// and the result pairs handed back, over the session's map holding an atlas
// of 100,000 rooms (areas of 1,000 rooms joined edge to edge,
// mapper_atlas.h); the path crosses every area. Reports the median and the
// rooms of the path.
// Target: a median of at most 20 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/sync/io_thread.h"
#include "cloud/mapper/mapper_inner.h"
#include "core/ops/isolate_extensions.h"
#include "mapper_atlas.h"
#include "core/ops/script_mapper.h"
#include "script/js_runtime/script_runtime.h"
#include "script/js_runtime/v8_platform.h"
#include "support/recording_map_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace korvel;

// The static's initialiser runs once, so each use gets the same directory. mkdtemp fills in the
// six trailing X's in place, which is why it is given the string's own writable buffer.
fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "korvel-bench-path-script-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// Renders the 16-byte id as the pair of JavaScript BigInt literals the script call takes. Bytes
// are read most significant first: if the first eight are 0, 0, 0, 0, 0, 0, 1, 2, hi becomes 258
// and prints as 258n. A plain number could lose digits above 2^53.
std::string id_literal(const map::AreaId& id) {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    hi = (hi << 8) | id.value.data[i];
    lo = (lo << 8) | id.value.data[8 + i];
  }
  return "[" + std::to_string(hi) + "n, " + std::to_string(lo) + "n]";
}

constexpr std::size_t kRooms = 100'000;

struct Session {
  Session() {
    const mapper::AtlasCache& atlas = bench::atlas_of(kRooms);
    // The session gets a copy of its own, since atlas_of hands out a reference into a static that
    // a call with another size would replace.
    const auto shared = std::make_shared<const mapper::AtlasCache>(atlas);
    map.inner()->atlas.update([&](const mapper::AtlasPtr&) { return shared; });
    script_map = std::make_shared<const ops::ScriptMapper>(ops::ScriptMapper{nullptr, map, io.executor()});
    auto built = ops::build_isolate_extensions(handles, 1, session::IsolateId::main(), ops::KorvelGrants::all(),
                                               (bench_dir() / "data").string(), {}, script_map);
    script::js_runtime::ScriptRuntimeOptions options;
    options.data_dir = bench_dir() / "runtime";
    options.extensions = std::move(built.extensions);
    auto rt = script::js_runtime::ScriptRuntime::create(std::move(options));
    if (!rt) std::abort();
    runtime = std::move(*rt);
  }
  // The runtime goes first, as its extensions were built over handles and script_map, and the
  // backend is released while map and io still exist.
  ~Session() {
    runtime.reset();
    script_map.reset();
    backend->release_all();
  }

  // The user's function: one path query, its length returned.
  v8::Global<v8::Function> query(const map::AreaId& from, const map::AreaId& to) {
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    // The outer parentheses make this an expression, so evaluating it yields the function itself
    // instead of declaring it. Rooms 1 and 500 are the path's ends within their areas.
    const std::string code = "(function () { return mapper.getPathBetweenRooms(" + id_literal(from) + ", 1, " +
                             id_literal(to) + ", 500).length; })";
    auto fn = runtime->evaluate(scope, code, "file:///bench/main.js");
    if (!fn) std::abort();
    return v8::Global<v8::Function>(scope.isolate(), fn->As<v8::Function>());
  }

  std::int64_t run(const v8::Global<v8::Function>& fn) {
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto result = runtime->call(scope, fn.Get(scope.isolate()), v8::Undefined(scope.isolate()), {});
    if (!result) std::abort();
    // handles lives as long as the session, so own_actions is emptied after each call to keep
    // iterations from piling up in it.
    handles.own_actions->clear();
    return (*result)->IntegerValue(scope.isolate()->GetCurrentContext()).FromMaybe(-1);
  }

  ops::SessionHandles handles = ops::SessionHandles::fresh("Aardwolf");
  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, bench_dir() / "cache", io.executor());
  ops::SharedScriptMapper script_map;
  std::unique_ptr<script::js_runtime::ScriptRuntime> runtime;
};

void BM_PathFromScript(benchmark::State& state) {
  script::js_runtime::ensure_v8_platform();
  Session session;
  const auto options = bench::atlas_options(kRooms);
  test::MapGeneratorOptions first = options.area, last = options.area;
  // Areas take consecutive seeds, so with 100 areas the last one has seed 53 + 99 = 152.
  // Generating just these two areas again gives their ids without a search of the atlas.
  last.seed += static_cast<std::uint64_t>(options.areas - 1);
  first.labels = last.labels = 0;
  // Declared after session so that the Global is released before the runtime is destroyed.
  const auto fn = session.query(test::generate_area(first).area.id, test::generate_area(last).area.id);
  std::int64_t rooms = session.run(fn);  // warm
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    rooms = session.run(fn);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(ms);
  // With an even number of samples this is the upper of the middle two, for example index 2 of 4.
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["path_rooms"] = static_cast<double>(rooms);
}
BENCHMARK(BM_PathFromScript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
