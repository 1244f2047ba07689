// The map editor window as the user opens it: a map of 10,000 rooms (100 by
// 50 rooms on 2 levels, 2 to 4 exits a room) in a mapper's snapshot, and
// the real window view at its opening size, 1024 by 768, on the offscreen
// platform. Each figure is p50, p95 and p99 in ms.
// - Open: the window's state built as the application builds it (the
//   first map of the list on the canvas), the whole view made, laid out
//   and painted once. Target: 1 s.
// - PanFrame: one step of a drag across the map (the canvas's pan message
//   through the window's update, the view brought in line, the canvas
//   painted). Target: 60 frames a second, 16.7 ms.
// - SelectedFrame: the same frame over a map of 56,000 rooms (200 by 140
//   rooms on 2 levels) with every room selected, as a rubber band over the
//   whole map leaves it: the canvas draws what it shows, not what is
//   selected. Target: as PanFrame.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper_inner.h"
#include "map_widget/map_editor_canvas.h"
#include "support/map_generator.h"
#include "support/recording_map_backend.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"
#include "ui/windows/map_editor_window/view/window_view.h"

namespace {

using namespace korvel;
namespace me = korvel::ui::map_editor_window;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_map_editor_window";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

// The area alone in the mapper's snapshot.
void publish(const mapper::Mapper& map, map::AreaWithDetails doc) {
  const map::AreaId area = doc.area.id;
  mapper::AreaMap areas;
  areas.emplace(area, mapper::share(mapper::AreaCache::new_with_area(std::move(doc))));
  const mapper::AtlasPtr atlas = mapper::share(mapper::AtlasCache::new_with_exclusions(std::move(areas), {}));
  map.inner()->atlas.update([&](const mapper::AtlasPtr&) { return atlas; });
}

struct Scene {
  Scene() {
    publish(map, test::generate_area(
                     test::MapGeneratorOptions{.seed = 89, .columns = 100, .rows = 50, .levels = 2, .labels = 200}));
  }
  ~Scene() { backend->release_all(); }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-editor", io.executor());
};

const Scene& scene() {
  static const Scene s;
  return s;
}

std::shared_ptr<me::Model> open_model() {
  auto model = std::make_shared<me::Model>(scene().map, 1, "bench", config::MapScopes{}, nullptr, nullptr);
  model->editor.set_area(me::area_list::first_area_id(*scene().map.get_current_atlas(), {}));
  me::resync_inspector(*model);
  return model;
}

struct Window {
  std::shared_ptr<me::Model> model = open_model();
  std::unique_ptr<me::view::MapEditorView> view;
  Window() {
    view = std::make_unique<me::view::MapEditorView>(model, [this](me::Message m) {
      (void)me::update(*model, std::move(m));
    });
    view->resize(1024, 768);
    view->show();
    QApplication::processEvents();
  }
};

// 56,000 rooms, every one of them selected.
struct LargeScene {
  LargeScene() {
    map::AreaWithDetails doc = test::generate_area(
        test::MapGeneratorOptions{.seed = 97, .columns = 200, .rows = 140, .levels = 2, .labels = 200});
    area = doc.area.id;
    for (const map::RoomWithDetails& r : doc.rooms) rooms.push_back(r.room_number);
    publish(map, std::move(doc));
  }
  ~LargeScene() { backend->release_all(); }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-editor-large", io.executor());
  map::AreaId area;
  std::vector<map::RoomNumber> rooms;
};

void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_Open(benchmark::State& state) {
  app();
  (void)scene();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Window w;
    w.view->canvas()->repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  report(state, ms);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PanFrame(benchmark::State& state) {
  app();
  Window w;
  w.view->canvas()->repaint();
  const map_widget::Vec2 start = w.model->editor.pan;
  // 7 pixels a frame at scale 40, back and forth over 60 map units.
  constexpr float kStep = 7.0F / 40.0F;
  float offset = 0.0F;
  float direction = 1.0F;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    offset += direction * kStep;
    if (std::abs(offset) > 30.0F) direction = -direction;
    (void)me::update(*w.model, me::message::Editor{map_widget::map_editor::message::PanTo{
                                   {start.x + offset, start.y + offset / 3}}});
    w.view->sync();
    w.view->canvas()->repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  report(state, ms);
  state.counters["fps_p50"] = 1000.0 / state.counters["p50_ms"];
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The canvas's own draw of a pan frame, into a picture of its size: what
// is left of a frame once the window's flush is taken out.
void BM_CanvasPanFrame(benchmark::State& state) {
  app();
  Window w;
  QImage image(w.view->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
  const map_widget::Vec2 start = w.model->editor.pan;
  float offset = 0.0F;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    offset = offset > 30.0F ? 0.0F : offset + 7.0F / 40.0F;
    w.model->editor.pan = {start.x + offset, start.y + offset / 3};
    w.view->canvas()->render(&image);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  report(state, ms);
}
BENCHMARK(BM_CanvasPanFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_SelectedFrame(benchmark::State& state) {
  app();
  static const LargeScene large;
  auto model = std::make_shared<me::Model>(large.map, 1, "bench", config::MapScopes{}, nullptr, nullptr);
  model->editor.set_area(large.area);
  for (const map::RoomNumber n : large.rooms) model->editor.add_to_selection(map_widget::MapEntity::of_room(n));
  me::resync_inspector(*model);
  me::view::MapEditorView view(model, [&](me::Message m) { (void)me::update(*model, std::move(m)); });
  view.resize(1024, 768);
  view.show();
  QApplication::processEvents();
  view.canvas()->repaint();
  const map_widget::Vec2 start = model->editor.pan;
  float offset = 0.0F;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    offset = offset > 30.0F ? 0.0F : offset + 7.0F / 40.0F;
    (void)me::update(*model, me::message::Editor{map_widget::map_editor::message::PanTo{
                                 {start.x + offset, start.y + offset / 3}}});
    view.sync();
    view.canvas()->repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  report(state, ms);
  state.counters["selected"] = static_cast<double>(model->editor.selection.size());
}
BENCHMARK(BM_SelectedFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
