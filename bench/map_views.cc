// The read-only map view on the user's path: a generated area of 6,144
// rooms (64 by 32 rooms on 3 levels, 2 units apart, 2 to 4 exits a room)
// with 3,000 labels, 1,000 of them on the level shown, published in a
// mapper's snapshot. At scale 15 a 1920 by 1080 canvas shows every room of
// the level (2,048) with both neighbouring levels.
// - Frame: one draw pass into a 1920 by 1080 picture with QPainter,
//   antialiased, as the canvas paints; reports p50 and p99 in ms.
// - Hover: the canvas's handling of a mouse move at scale 40, the hover
//   test against the area's index included.
// - FollowStep: the player moves to the next room and the pan spring takes
//   one 16 ms tick, as the session and the animation driver send them.
#include <algorithm>
#include <chrono>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include "base/sync/io_thread.h"
#include "map_widget/map_view.h"
#include "support/map_generator.h"
#include "support/recording_map_backend.h"

namespace {

using namespace korvel;
using namespace korvel::map_widget;

constexpr int kColumns = 64, kRows = 32;
constexpr std::int32_t kLevel = 1;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_map_views";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

struct Scene {
  Scene() {
    map::AreaWithDetails doc = test::generate_area(
        test::MapGeneratorOptions{.seed = 57, .columns = kColumns, .rows = kRows, .levels = 3, .labels = 3000});
    area = doc.area.id;
    mapper::AreaMap areas;
    areas.emplace(area, mapper::share(mapper::AreaCache::new_with_area(std::move(doc))));
    auto next = mapper::share(mapper::AtlasCache::new_with_exclusions(std::move(areas), {}));
    map.inner()->atlas.update([&](const mapper::AtlasPtr&) { return next; });
  }
  ~Scene() { backend->release_all(); }

  // A view on the area's level 1, centred, faded in and settled.
  map_view::MapView view(float scale) const {
    map_view::MapView v(map);
    v.area = area;
    v.level = kLevel;
    v.scale = scale;
    v.pan.settle({-(kColumns - 1), -(kRows - 1)});
    return v;
  }
  // Room numbers run level by level, row by row.
  map::RoomNumber room(int column, int row) const { return kLevel * kColumns * kRows + row * kColumns + column + 1; }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-views", io.executor());
  map::AreaId area;
};

const Scene& scene() {
  static const Scene s;
  return s;
}

void BM_Frame(benchmark::State& state) {
  app();
  map_view::MapView view = scene().view(15.0F);
  QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    view.draw(frame, Rect{0, 0, 1920, 1080});
    painter.end();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Hover(benchmark::State& state) {
  map_view::MapView view = scene().view(40.0F);
  map_view::MapDragState drag;
  const Rect bounds{0, 0, 1920, 1080};
  // Across the centre row of rooms, on and between them.
  int step = 0;
  std::size_t hovers = 0;
  for (auto _ : state) {
    const float x = static_cast<float>(960 - 400 + (step++ % 800));
    // Room rows lie on even map coordinates: 40 pixels below the centre.
    auto action = view.handle(drag, CanvasInput{input::Moved{}, bounds, Vec2{x, 580}});
    if (action.message) {
      ++hovers;
      (void)view.update(std::move(*action.message));
    }
    benchmark::DoNotOptimize(action);
  }
  state.counters["hover_changes"] = static_cast<double>(hovers);
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

void BM_FollowStep(benchmark::State& state) {
  map_view::MapView view = scene().view(40.0F);
  view.viewport = Vec2{1920, 1080};
  Instant now{};
  int column = 0;
  for (auto _ : state) {
    column = (column + 1) % kColumns;
    (void)view.update(map_view::message::PlayerMoved{scene().area, scene().room(column, kRows / 2)});
    now += std::chrono::milliseconds(16);
    (void)view.update(map_view::message::PanAnimation{{AnimationEvent<Vec2>::Tick{now}}});
    benchmark::DoNotOptimize(view.pan.value());
  }
}
BENCHMARK(BM_FollowStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
