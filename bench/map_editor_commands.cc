// The map editor's undoable edits on the user's path, over a mapper whose
// storage keeps what it is sent: a generated area of 2,000 rooms (2 to 4
// exits a room), published in the mapper's snapshot.
// - UndoDelete500: Delete with 500 rooms selected, then Ctrl+Z: the time of
//   the undo on the interface thread (undo_ms) and until every exit it
//   re-creates is back in the snapshot (restored_ms).
// - Paste200: 200 copied rooms with their exits pasted into the same area:
//   the paste on the interface thread (paste_ms) and until every exit is
//   created (done_ms).
// - CanvasMove/n: the canvas's move of an n-room selection through the
//   window's update (p50 and p99 in ms).
#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/map_generator.h"
#include "support/recording_map_backend.h"
#include "support/run_awaits.h"
#include "ui/windows/map_editor_window/model.h"

namespace {

using namespace korvel;
using namespace korvel::ui::map_editor_window;
using Clock = std::chrono::steady_clock;
using map_widget::MapEntity;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Scene {
  Scene() {
    doc = test::generate_area(test::MapGeneratorOptions{.seed = 11, .columns = 50, .rows = 40, .levels = 1});
    area = doc.area.id;
    backend->put_area(doc);
    auto loaded = boost::asio::co_spawn(io.executor(), map.load_all_areas(), boost::asio::use_future).get();
    if (!loaded) std::abort();
  }
  ~Scene() { backend->release_all(); }

  Model model() {
    Model m(map, 1, "Bench", {}, std::make_shared<commands::SharedClipboard>(), nullptr);
    (void)update(m, message::SelectArea{area});
    return m;
  }
  // Runs the window's work and feeds the answers back, as the loop does.
  void settle(Model& m, Update out) {
    std::vector<Message> queue = test::run_awaits(std::move(out.task), io.executor());
    while (!queue.empty()) {
      Message next = std::move(queue.back());
      queue.pop_back();
      for (Message& more : test::run_awaits(update(m, std::move(next)).task, io.executor())) {
        queue.push_back(std::move(more));
      }
    }
  }
  void select_first(Model& m, std::size_t count) {
    m.editor.clear_selection();
    for (std::size_t i = 0; i < count && i < doc.rooms.size(); ++i) {
      m.editor.add_to_selection(MapEntity::of_room(doc.rooms[i].room_number));
    }
  }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-editor", io.executor());
  map::AreaWithDetails doc;
  map::AreaId area;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_UndoDelete500(benchmark::State& state) {
  Scene& s = scene();
  double undo_ms = 0, restored_ms = 0;
  for (auto _ : state) {
    Model m = s.model();
    s.select_first(m, 500);
    s.settle(m, update(m, message::Hotkey{1, hotkey::Delete{}}));
    const auto start = Clock::now();
    Update out = update(m, message::Undo{});
    undo_ms += ms_since(start);
    s.settle(m, std::move(out));
    restored_ms += ms_since(start);
  }
  state.counters["undo_ms"] = undo_ms / static_cast<double>(state.iterations());
  state.counters["restored_ms"] = restored_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UndoDelete500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Paste200(benchmark::State& state) {
  Scene& s = scene();
  double paste_ms = 0, done_ms = 0;
  for (auto _ : state) {
    Model m = s.model();
    s.select_first(m, 200);
    (void)update(m, message::Hotkey{1, hotkey::Copy{}});
    const auto start = Clock::now();
    Update out = update(m, message::Hotkey{1, hotkey::Paste{}});
    paste_ms += ms_since(start);
    s.settle(m, std::move(out));
    done_ms += ms_since(start);
    // The pasted rooms go again, so every round pastes into the same map.
    s.settle(m, update(m, message::Undo{}));
  }
  state.counters["paste_ms"] = paste_ms / static_cast<double>(state.iterations());
  state.counters["done_ms"] = done_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Paste200)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CanvasMove(benchmark::State& state) {
  Scene& s = scene();
  Model m = s.model();
  s.select_first(m, static_cast<std::size_t>(state.range(0)));
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    Update out = update(m, message::Editor{map_widget::map_editor::message::MoveSelection{{1.0F, 0.0F}}});
    times.push_back(ms_since(start));
    benchmark::DoNotOptimize(out);
  }
  std::ranges::sort(times);
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
}
BENCHMARK(BM_CanvasMove)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
