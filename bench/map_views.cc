// The read-only map view on the user's path: a generated area of 6,144
// rooms (64 by 32 rooms on 3 levels, 2 units apart, 2 to 4 exits a room)
// with 3,000 labels, 1,000 of them on the level shown, published in a
// mapper's snapshot. At scale 15 a 1920 by 1080 canvas shows every room of
// the level (2,048) with both neighbouring levels.
// Frames: one draw pass into a 1920 by 1080 picture with QPainter,
// antialiased, as the canvas paints; each reports p50 and p99 in ms.
// - Frame: the view drawn again unchanged (a hover, a fade, the player mark).
// - FirstFrame: a new view's first frame, nothing of it drawn before by
//   that view; the process keeps the pictures and shaped texts of the views
//   before it, as when a second view opens or one is opened again (only the
//   first iteration finds them all to make).
// - PanFrame: the view panned 7 pixels a frame, as a drag or the follow
//   spring moves it, back and forth across the whole level.
// - EditFrame: each frame comes after an edit (one room's colour), that is
//   a new snapshot of the atlas.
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
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper_inner.h"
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
    // The same map with one room of the level shown in another colour.
    map::AreaWithDetails edited = doc;
    for (auto& room : edited.rooms) {
      if (room.room_number == room_number(kColumns / 2, kRows / 2)) room.color = "#30c0c0";
    }
    atlases[0] = atlas_of(std::move(doc));
    atlases[1] = atlas_of(std::move(edited));
    publish(0);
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
  static map::RoomNumber room_number(int column, int row) {
    return kLevel * kColumns * kRows + row * kColumns + column + 1;
  }
  map::RoomNumber room(int column, int row) const { return room_number(column, row); }
  mapper::AtlasPtr atlas_of(map::AreaWithDetails doc) const {
    mapper::AreaMap areas;
    areas.emplace(area, mapper::share(mapper::AreaCache::new_with_area(std::move(doc))));
    return mapper::share(mapper::AtlasCache::new_with_exclusions(std::move(areas), {}));
  }
  void publish(int which) const {
    map.inner()->atlas.update([&](const mapper::AtlasPtr&) { return atlases[which]; });
  }

  std::shared_ptr<test::RecordingMapBackend> backend = std::make_shared<test::RecordingMapBackend>();
  sync::IoThread io;
  mapper::Mapper map = mapper::Mapper::create(backend, "/tmp/korvel-bench-map-views", io.executor());
  map::AreaId area;
  mapper::AtlasPtr atlases[2];
};

const Scene& scene() {
  static const Scene s;
  return s;
}

class FrameTimes {
 public:
  // One frame of `view`, timed.
  void draw(map_view::MapView& view) {
    const auto start = std::chrono::steady_clock::now();
    image_.fill(Qt::black);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    view.draw(frame, Rect{0, 0, 1920, 1080});
    painter.end();
    ms_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  void report(benchmark::State& state) {
    std::sort(ms_.begin(), ms_.end());
    state.counters["p50_ms"] = ms_[ms_.size() / 2];
    state.counters["p99_ms"] = ms_[std::min(ms_.size() - 1, ms_.size() * 99 / 100)];
  }

 private:
  QImage image_{1920, 1080, QImage::Format_ARGB32_Premultiplied};
  std::vector<double> ms_;
};

void BM_Frame(benchmark::State& state) {
  app();
  map_view::MapView view = scene().view(15.0F);
  FrameTimes times;
  for (auto _ : state) times.draw(view);
  times.report(state);
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FirstFrame(benchmark::State& state) {
  app();
  FrameTimes times;
  for (auto _ : state) {
    map_view::MapView view = scene().view(15.0F);
    times.draw(view);
  }
  times.report(state);
}
BENCHMARK(BM_FirstFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PanFrame(benchmark::State& state) {
  app();
  map_view::MapView view = scene().view(15.0F);
  const Vec2 centre = view.pan.value();
  // 7 pixels a frame over a level twice the screen's width: 128 map units
  // at scale 15 against 1920 pixels.
  constexpr float kStep = 7.0F / 15.0F;
  constexpr float kReach = 30.0F;
  float offset = 0.0F, direction = 1.0F;
  FrameTimes times;
  for (auto _ : state) {
    offset += direction * kStep;
    if (std::abs(offset) > kReach) direction = -direction;
    view.pan.settle({centre.x + offset, centre.y + offset / 4});
    times.draw(view);
  }
  times.report(state);
}
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EditFrame(benchmark::State& state) {
  app();
  map_view::MapView view = scene().view(15.0F);
  FrameTimes times;
  int which = 0;
  for (auto _ : state) {
    which = 1 - which;
    scene().publish(which);
    times.draw(view);
  }
  scene().publish(0);
  times.report(state);
}
BENCHMARK(BM_EditFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
