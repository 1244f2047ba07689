// Typing in the map editor's inspector over a large area: a generated area
// of 20,000 rooms (200 by 100 rooms, 2 to 4 exits a room) kept in the local
// map files of a temporary folder (the program's own storage for a map of
// this device), the window's state with one room selected,
// and a title typed into it one key at a time, each key a commit as the
// inspector sends it. Each figure is the mean over the rounds, each round a
// fresh window on a fresh copy of the area: loaded from its file by a new
// session (/0, as a session starts over the files of an earlier one), or
// as this session just imported it (/1).
// - first_ms, first_cpu_ms, first_mib: the first key of the edit on the
//   interface thread, the whole process's CPU until storage has it, and
//   the bytes allocated meanwhile.
// - later_ms, later_cpu_ms, later_mib: the same for each later key.
// Target: an edit costs what it changes, the first key as the later ones.
// WindowKey: the same title typed into the real window (its view at 1024
// by 768 and at 1920 by 1080 on the offscreen platform, or a real window
// on the one QT_QPA_PLATFORM names, xcb under Xvfb; the title field
// focused and its old text selected), one
// key press at a time, each message through the window's update and the
// view brought in line as the application does, then painted; over this
// area and over one of 200 rooms; with TICKED the window's tick between
// keys, as the application's comes twice a second, so that each key finds
// its storage settled (/ROOMS/WIDTH/HEIGHT/TICKED).
// - key_ms, key_cpu_ms: the interface thread from the press until the
//   window is painted (wall time, and that thread's CPU). Target: within
//   5 ms of the edit's own cost.
// - first_key_cpu_ms: that thread's CPU for the first key of a window, the
//   edit that makes Undo pressable.
// - canvas_paints: the map canvas's paints a key; none, as a title is not
//   drawn on the map.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <new>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/sync/blocking_pool.h"
#include "base/sync/io_thread.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/map_generator.h"
#include "cloud/backends/local_backend.h"
#include "map_widget/map_editor_canvas.h"
#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/view/window_view.h"

namespace {
std::atomic<std::size_t> g_bytes{0};
}  // namespace

// Bytes asked of the heap by the whole program.
void* operator new(std::size_t size) {
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace korvel;
using namespace korvel::ui::map_editor_window;
using Clock = std::chrono::steady_clock;
using map_widget::MapEntity;

double cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Scene {
  explicit Scene(int columns = 200, int rows = 100) {
    // Made first so that it goes last: the scene's back-ends end on it.
    (void)sync::blocking_pool();
    doc = test::generate_area(test::MapGeneratorOptions{.seed = 23, .columns = columns, .rows = rows, .levels = 1});
    area = doc.area.id;
  }
  ~Scene() {
    drop_backend();
    clear_root();
  }

  // A fresh folder holding the area, and a mapper loaded from it: no edit
  // made yet. With `new_session` the back-end that wrote the area's file is
  // gone and a new one reads it.
  void reload(bool new_session) {
    drop_backend();
    clear_root();
    backend = std::make_shared<backends::LocalBackend>(root);
    auto stored = boost::asio::co_spawn(io.executor(), backend->import_local_area(doc), boost::asio::use_future).get();
    if (!stored) std::abort();
    if (new_session) {
      drop_backend();
      backend = std::make_shared<backends::LocalBackend>(root);
    }
    map = mapper::Mapper::create(backend, root / "cache", io.executor());
    auto loaded = boost::asio::co_spawn(io.executor(), map->load_all_areas(), boost::asio::use_future).get();
    if (!loaded) std::abort();
  }
  // A back-end folds as it goes, on whichever thread drops it last: its
  // files are touched after that.
  void drop_backend() {
    const std::weak_ptr<backends::LocalBackend> last = backend;
    map.reset();
    backend.reset();
    while (!last.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The last back-end may still be folding its journal away as this runs:
  // a file gone midway is tried again.
  void clear_root() const {
    std::error_code failed;
    while ((void)std::filesystem::remove_all(root, failed), failed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  bool drained() const {
    const auto& s = map->stats();
    return s.succeeded.load() + s.failed.load() == s.queued.load();
  }
  void wait_drained() const {
    while (!drained()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("korvel-bench-keys-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  sync::IoThread io;
  std::shared_ptr<backends::LocalBackend> backend;
  std::optional<mapper::Mapper> map;
  map::AreaWithDetails doc;
  map::AreaId area;
};

// The scenes, ended by main while the logging their back-ends use as they
// fold still stands: at exit a back-end logged through a logger already
// gone.
std::vector<std::unique_ptr<Scene>>& scenes() {
  static std::vector<std::unique_ptr<Scene>> all;
  return all;
}

Scene& kept_scene(int columns, int rows) {
  return *scenes().emplace_back(std::make_unique<Scene>(columns, rows));
}

Scene& scene() {
  static Scene& s = kept_scene(200, 100);
  return s;
}

struct Key {
  double ms = 0, cpu = 0, mib = 0;
};

// One key: the commit on the interface thread, then storage taking it.
Key type(Scene& s, Model& m, const std::string& text) {
  const std::size_t bytes = g_bytes.load();
  const double cpu = cpu_ms();
  const auto start = Clock::now();
  Update out = update(m, message::Inspector{inspector::msg::TitleChanged{{text}}});
  Key k;
  k.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  benchmark::DoNotOptimize(out);
  s.wait_drained();
  k.cpu = cpu_ms() - cpu;
  k.mib = static_cast<double>(g_bytes.load() - bytes) / (1024.0 * 1024.0);
  return k;
}

void BM_TitleTyped(benchmark::State& state) {
  Scene& s = scene();
  const std::string title = "Market Square";
  Key first, later;
  std::size_t rounds = 0, later_keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reload(state.range(0) == 0);
    Model m(*s.map, 1, "Bench", {}, std::make_shared<commands::SharedClipboard>(), nullptr);
    (void)update(m, message::SelectArea{s.area});
    m.editor.select(MapEntity::of_room(s.doc.rooms[s.doc.rooms.size() / 2].room_number));
    resync_inspector(m);
    state.ResumeTiming();
    for (std::size_t i = 1; i <= title.size(); ++i) {
      const Key k = type(s, m, title.substr(0, i));
      Key& into = i == 1 ? first : later;
      into.ms += k.ms;
      into.cpu += k.cpu;
      into.mib += k.mib;
      if (i > 1) ++later_keys;
    }
    ++rounds;
  }
  const auto n = static_cast<double>(rounds);
  const auto l = static_cast<double>(later_keys);
  state.counters["first_ms"] = first.ms / n;
  state.counters["first_cpu_ms"] = first.cpu / n;
  state.counters["first_mib"] = first.mib / n;
  state.counters["later_ms"] = later.ms / l;
  state.counters["later_cpu_ms"] = later.cpu / l;
  state.counters["later_mib"] = later.mib / l;
}
BENCHMARK(BM_TitleTyped)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_map_editor_keystroke";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = new QApplication(argc, argv);
  return *instance;
}

// Counts the paints a widget is sent.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
  std::size_t paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void BM_WindowKey(benchmark::State& state) {
  app();
  static Scene& large = scene();
  static Scene& small = kept_scene(20, 10);
  Scene& s = state.range(0) == 200 ? small : large;
  const std::string title = "Market Square";
  double ms = 0, cpu = 0, first_cpu = 0;
  std::size_t keys = 0, paints = 0, windows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.reload(true);
    auto model = std::make_shared<Model>(*s.map, 1, "Bench", config::MapScopes{},
                                         std::make_shared<commands::SharedClipboard>(), nullptr);
    (void)update(*model, message::SelectArea{s.area});
    model->editor.select(MapEntity::of_room(s.doc.rooms[s.doc.rooms.size() / 2].room_number));
    resync_inspector(*model);
    std::unique_ptr<view::MapEditorView> window;
    // As the application handles a message: posted, then the update and
    // the view brought in line.
    window = std::make_unique<view::MapEditorView>(model, [&](Message m) {
      QMetaObject::invokeMethod(
          qApp,
          [&, m = std::make_shared<Message>(std::move(m))] {
            (void)update(*model, std::move(*m));
            window->sync();
          },
          Qt::QueuedConnection);
    });
    window->resize(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    window->show();
    QApplication::processEvents();
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("title"));
    if (field == nullptr) {
      std::_Exit(10 + (model->editor.area.has_value() ? 1 : 0) + 2 * (int)window->findChildren<QLineEdit*>().size());
    }
    // The old title selected, as a user about to retype it has it.
    field->setFocus();
    field->selectAll();
    QApplication::processEvents();
    s.wait_drained();
    PaintCount canvas(window->canvas());
    bool first_key = true;
    state.ResumeTiming();
    for (const char c : title) {
      const double cpu_start = thread_cpu_ms();
      const auto start = Clock::now();
      const QString text(QChar::fromLatin1(c));
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
      QApplication::sendEvent(field, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
      QApplication::sendEvent(field, &release);
      // The posted message, then the paint it asks for.
      QApplication::processEvents();
      QApplication::processEvents();
      ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double key_cpu = thread_cpu_ms() - cpu_start;
      cpu += key_cpu;
      if (first_key) first_cpu += key_cpu;
      first_key = false;
      ++keys;
      s.wait_drained();
      if (state.range(3) != 0) {
        (void)update(*model, message::Tick{});
        window->sync();
        QApplication::processEvents();
      }
    }
    if (model->inspector.title != title) std::_Exit(9);
    paints += canvas.paints;
    ++windows;
    state.PauseTiming();
    window.reset();
    model.reset();
    state.ResumeTiming();
  }
  state.counters["key_ms"] = ms / static_cast<double>(keys);
  state.counters["key_cpu_ms"] = cpu / static_cast<double>(keys);
  state.counters["first_key_cpu_ms"] = first_cpu / static_cast<double>(windows);
  state.counters["canvas_paints"] = static_cast<double>(paints) / static_cast<double>(keys);
}
BENCHMARK(BM_WindowKey)
    ->Args({20000, 1024, 768, 0})
    ->Args({200, 1024, 768, 0})
    ->Args({20000, 1920, 1080, 0})
    ->Args({200, 1920, 1080, 0})
    ->Args({20000, 1024, 768, 1})
    ->Args({20000, 1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  scenes().clear();
  return 0;
}
