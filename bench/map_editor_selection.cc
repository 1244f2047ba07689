// The map editor canvas with a large selection: a generated area of 100,000
// rooms (400 by 250 rooms on one level, 2 units apart, 2 to 4 exits a room),
// drawn into a 1920 by 1080 picture with QPainter, antialiased, as the
// canvas paints, from its kept tiles. At scale 2 every room is on screen;
// at scale 10 about 5,000 are. Each frame reports p50 and p99 in ms.
// Arguments: whether every room is selected (0 or 1), and the scale.
// - Frame: the canvas drawn again unchanged (a hover, the cursor's ghost).
// - PanFrame: the view panned 7 pixels a frame, as a drag moves it.
// - SelectionChange: one room leaves or joins the selection each frame, so
//   every frame shows a selection not drawn before.
// - FreshFrame: every kept tile dropped before each frame, as a zoom or a
//   level change draws the map anew; selected against unselected, the
//   whole cost the selection adds to a new picture.
// - StraightFrame: a frame with the outlines stroked every paint over the
//   map's tiles, as a canvas that keeps no outlines in its tiles draws
//   them; the cost the tiles take away.
// - Paired: the selected and the unselected canvas drawn in turn in one
//   process, still (0), panned (1) or fresh (2), so that the machine's
//   drift falls on both alike; reports both p50s and their ratio.
// A selection should cost a frame about what the unselected map costs.
#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper_inner.h"
#include "map_widget/layer_cache.h"
#include "map_widget/map_editor.h"
#include "support/map_generator.h"
#include "support/recording_map_backend.h"

namespace {

using namespace korvel;
using namespace korvel::map_widget;

constexpr int kColumns = 400, kRows = 250;
constexpr Rect kBounds{0, 0, 1920, 1080};
const theme::Color kHighlight = theme::Color::from_rgb24(0x371782);

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_map_editor_selection";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

struct Scene {
  Scene() {
    map::AreaWithDetails doc = test::generate_area(test::MapGeneratorOptions{.seed = 74,
                                                                             .columns = kColumns,
                                                                             .rows = kRows,
                                                                             .levels = 1,
                                                                             .min_description = 8,
                                                                             .max_description = 16,
                                                                             .labels = 20,
                                                                             .shapes = 4});
    area = doc.area.id;
    for (const auto& r : doc.rooms) rooms.push_back(r.room_number);
    mapper::AreaMap areas;
    areas.emplace(area, mapper::share(mapper::AreaCache::new_with_area(std::move(doc))));
    const auto atlas = mapper::share(mapper::AtlasCache::new_with_exclusions(std::move(areas), {}));
    map.inner()->atlas.update([&](const mapper::AtlasPtr&) { return atlas; });
  }
  ~Scene() { backend->release_all(); }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-editor-selection", io.executor());
  map::AreaId area;
  std::vector<map::RoomNumber> rooms;
};

Scene& scene() {
  static Scene s;
  return s;
}

// An editor on the area, centred, with every room selected or none.
struct Canvas {
  Canvas(bool selected, float scale) : editor(scene().map) {
    editor.set_area(scene().area);
    editor.level = 0;
    editor.scale = scale;
    editor.pan = {-(kColumns - 1), -(kRows - 1)};
    if (selected) {
      for (const map::RoomNumber r : scene().rooms) editor.add_to_selection(MapEntity::of_room(r));
    }
  }

  void draw(bool tiles = true) {
    const auto start = std::chrono::steady_clock::now();
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    editor.draw(frame, state, kBounds, std::nullopt, kHighlight, &layers, tiles);
    painter.end();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  double p50() {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  }
  void report(benchmark::State& s) {
    s.counters["p50_ms"] = p50();
    s.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    s.counters["selected"] = static_cast<double>(editor.selection.size());
  }

  map_editor::MapEditor editor;
  map_editor::EditorCanvasState state;
  LayerCache layers;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};
  std::vector<double> ms;
};

void Arguments(benchmark::internal::Benchmark* b) {
  for (const int selected : {0, 1}) {
    for (const int scale : {2, 10}) b->Args({selected, scale});
  }
}

void BM_Frame(benchmark::State& state) {
  app();
  Canvas canvas(state.range(0) != 0, static_cast<float>(state.range(1)));
  canvas.draw();
  canvas.ms.clear();
  for (auto _ : state) canvas.draw();
  canvas.report(state);
}
BENCHMARK(BM_Frame)->Apply(Arguments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PanFrame(benchmark::State& state) {
  app();
  const float scale = static_cast<float>(state.range(1));
  Canvas canvas(state.range(0) != 0, scale);
  const Vec2 centre = canvas.editor.pan;
  const float step = 7.0F / scale;
  const float reach = 600.0F / scale;
  float offset = 0.0F, direction = 1.0F;
  for (auto _ : state) {
    offset += direction * step;
    if (std::abs(offset) > reach) direction = -direction;
    canvas.editor.pan = {centre.x + offset, centre.y + offset / 4};
    canvas.draw();
  }
  canvas.report(state);
}
BENCHMARK(BM_PanFrame)->Apply(Arguments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SelectionChange(benchmark::State& state) {
  app();
  Canvas canvas(true, static_cast<float>(state.range(1)));
  const MapEntity centre = MapEntity::of_room(scene().rooms[scene().rooms.size() / 2 + kColumns / 2]);
  bool in = true;
  for (auto _ : state) {
    in = !in;
    if (in) canvas.editor.add_to_selection(centre);
    else canvas.editor.selection.erase(centre);
    canvas.draw();
  }
  canvas.report(state);
}
BENCHMARK(BM_SelectionChange)->Args({1, 2})->Args({1, 10})->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FreshFrame(benchmark::State& state) {
  app();
  Canvas canvas(state.range(0) != 0, static_cast<float>(state.range(1)));
  for (auto _ : state) {
    canvas.layers.clear();
    canvas.draw();
  }
  canvas.report(state);
}
BENCHMARK(BM_FreshFrame)->Apply(Arguments)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StraightFrame(benchmark::State& state) {
  app();
  Canvas canvas(true, static_cast<float>(state.range(1)));
  canvas.draw(false);
  canvas.ms.clear();
  for (auto _ : state) canvas.draw(false);
  canvas.report(state);
}
BENCHMARK(BM_StraightFrame)->Args({1, 2})->Args({1, 10})->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Paired(benchmark::State& state) {
  app();
  enum Kind { Still, Pan, Fresh };
  const auto kind = static_cast<Kind>(state.range(0));
  const float scale = static_cast<float>(state.range(1));
  Canvas selected(true, scale), unselected(false, scale);
  Canvas* both[] = {&selected, &unselected};
  for (Canvas* c : both) c->draw();
  for (Canvas* c : both) c->ms.clear();
  const Vec2 centre = selected.editor.pan;
  const float step = 7.0F / scale;
  const float reach = 600.0F / scale;
  float offset = 0.0F, direction = 1.0F;
  bool first = true;
  for (auto _ : state) {
    if (kind == Pan) {
      offset += direction * step;
      if (std::abs(offset) > reach) direction = -direction;
    }
    // Each goes first in turn.
    first = !first;
    for (Canvas* c : {both[first ? 0 : 1], both[first ? 1 : 0]}) {
      if (kind == Pan) c->editor.pan = {centre.x + offset, centre.y + offset / 4};
      if (kind == Fresh) c->layers.clear();
      c->draw();
    }
  }
  const double s = selected.p50(), u = unselected.p50();
  state.counters["selected_p50_ms"] = s;
  state.counters["unselected_p50_ms"] = u;
  state.counters["ratio"] = s / u;
}
BENCHMARK(BM_Paired)
    ->ArgsProduct({{0, 1, 2}, {2, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);

}  // namespace

BENCHMARK_MAIN();
