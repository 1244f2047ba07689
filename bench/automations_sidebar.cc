// The Automations window's real view (sidebar and scenes, offscreen, at
// its opening size 1024 by 768, the program's fonts) over a server with
// many saved scripts: 3 aliases to 1 trigger, a tenth of them in folders.
// The argument is the number of scripts: 2,000, and 25,000 for a hostile
// server. Figures are ms on the interface thread, p50 and p99 where the
// step repeats.
// - Open: the files read (load_ms, on the blocking pool in the program),
//   then the view made, the loads handled, laid out and painted (ui_ms).
//   Target at 2,000: items on screen within 300 ms.
// - Select: a click on an item (OpenScript through update, the view
//   brought in line and painted). Target: 50 ms.
// - Filter: one search keystroke, in turn typing "cast1", "cast12" and
//   clearing it. Target: 50 ms.
// - Idle: a view sync for a state that did not change, as every message of
//   another window brings (the main window's flood). Target: ~0.
// - SavedFilesChanged: a write of automation files elsewhere in the
//   process; the interface thread's part, and the read on the pool.
// - HostileOpen / HostileClose: 4,000 items with 64-character names and
//   patterns of 4 to 16 KB (alternations, classes, groups) and long bodies,
//   a tenth each in a folder: the files read and their patterns checked
//   (load_ms, on the blocking pool), the opening's interface-thread part as
//   Open times it, and the window's end (view and state destroyed). Before
//   the patterns were checked on the pool, and parsed rather than compiled,
//   the first opening held the interface thread 24 s.
// - StoreFeed: the Session Store scene open on a 90,000-entry state that a
//   script updates 20 times a second, for 2 s of wall time; cpu_ms_per_s
//   is the interface thread's processor time for each second of it.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "base/fs.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/store_node.h"
#include "ui/app/fonts.h"
#include "ui/windows/automations_window/update.h"
#include "ui/windows/automations_window/view/automations_view.h"

namespace {

using namespace korvel;
using namespace korvel::ui::automations_window;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_automations_sidebar";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = [] {
    auto* a = new QApplication(argc, argv);
    (void)ui::app::register_embedded_fonts();
    ui::app::apply_default_font();
    return a;
  }();
  return *instance;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

std::string folder_of(int i) { return i % 10 == 0 ? fmt::format("area{}", i % 37) : std::string(); }

struct Server {
  explicit Server(int scripts)
      : root(fs::temp_directory_path() / fmt::format("korvel-bench-sidebar-{}-{}", ::getpid(), scripts)) {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) fs::create_directories(root / "srv" / kind);
    config::AliasMap aliases;
    config::TriggerMap triggers;
    for (int i = 0; i < scripts; ++i) {
      const auto name = fmt::format("cast{:05}", i);
      std::optional<std::string> folder;
      if (auto f = folder_of(i); !f.empty()) folder = f;
      if (i % 4 != 3) {
        aliases[name] = {fmt::format("^cast{} (.+)$", i), fmt::format("cast {} $1", i), folder, true,
                         config::ScriptLang::Plaintext};
      } else {
        config::TriggerDefinition t;
        t.patterns = std::vector<std::string>{fmt::format("^You hit (\\w+) for {} damage", i)};
        t.script = "say ouch";
        t.package = folder;
        triggers[name] = std::move(t);
      }
    }
    (void)write_file_atomic(root / "srv/aliases/aliases.json", *config::write_aliases(aliases));
    (void)write_file_atomic(root / "srv/triggers/triggers.json", *config::write_triggers(triggers));
    home = std::make_shared<const config::Home>(config::Home::resolve(root));
  }
  ~Server() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  fs::path root;
  std::shared_ptr<const config::Home> home;
};

Server& server(int scripts) {
  static std::map<int, std::unique_ptr<Server>> made;
  auto& s = made[scripts];
  if (!s) s = std::make_unique<Server>(scripts);
  return *s;
}

// The window as the application keeps it, and its view.
struct Window {
  explicit Window(const Server& s) : view([this](Message m) { pending.push_back(std::move(m)); }) {
    w.server = "srv";
    w.home = s.home;
    w.window = 1;
    view.resize(1024, 768);
    view.show();
  }
  void handle(Message m) {
    auto out = update(w, std::move(m));
    benchmark::DoNotOptimize(out);
  }
  // The folder, module and package files the opening reads beside the scripts.
  void small_loads() {
    handle(message::LoadFolders{});
    handle(message::LoadModules{});
    handle(message::LoadLocalPackages{});
    handle(message::LoadInstalledPackages{});
  }
  // The view brought in line with the state, laid out and painted.
  void show() {
    view.sync(w);
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    view.repaint();
  }

  State w;
  std::vector<Message> pending;
  view::AutomationsView view;
};

void open_window(Window& win, const Server& s) {
  win.handle(load_scripts_message(*s.home, "srv"));
  win.small_loads();
  win.show();
}

void counters(benchmark::State& state, std::vector<double>& times, std::string_view prefix = "") {
  std::ranges::sort(times);
  state.counters[fmt::format("{}p50_ms", prefix)] = times[times.size() / 2];
  state.counters[fmt::format("{}p99_ms", prefix)] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}

void BM_Open(benchmark::State& state) {
  app();
  Server& s = server(static_cast<int>(state.range(0)));
  std::vector<double> load;
  std::vector<double> take;
  std::vector<double> ui;
  for (auto _ : state) {
    auto start = Clock::now();
    auto loaded = load_scripts_message(*s.home, "srv");
    load.push_back(ms_since(start));
    start = Clock::now();
    {
      Window win(s);
      const auto taken = Clock::now();
      win.handle(std::move(loaded));
      take.push_back(ms_since(taken));
      win.small_loads();
      win.show();
      ui.push_back(ms_since(start));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  counters(state, load, "load_");
  // Of the interface thread's part, the loaded tree taken into the state.
  counters(state, take, "take_");
  counters(state, ui, "ui_");
}
BENCHMARK(BM_Open)->Arg(2000)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times `step(window, i)` on a window opened over `state.range(0)` items,
// once an iteration.
template <class Step>
void time_steps(benchmark::State& state, Step step) {
  app();
  Server& s = server(static_cast<int>(state.range(0)));
  Window win(s);
  open_window(win, s);
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    step(win, i++);
    times.push_back(ms_since(start));
  }
  counters(state, times);
}

void BM_Select(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  time_steps(state, [n](Window& win, int i) {
    const int pick = (i * 7919) % n;
    const auto name = fmt::format("cast{:05}", pick);
    auto folder = folder_of(pick);
    win.handle(message::OpenScript{{name, folder.empty() ? std::nullopt : std::optional<std::string>(folder)}});
    win.show();
  });
}
BENCHMARK(BM_Select)->Arg(2000)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Filter(benchmark::State& state) {
  time_steps(state, [](Window& win, int i) {
    switch (i % 3) {
      case 0: win.handle(message::SearchChanged{"cast1"}); break;
      case 1: win.handle(message::SearchChanged{"cast12"}); break;
      default: win.handle(message::ClearSearch{}); break;
    }
    win.show();
  });
}
BENCHMARK(BM_Filter)->Arg(2000)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Idle(benchmark::State& state) {
  time_steps(state, [](Window& win, int) { win.view.sync(win.w); });
}
BENCHMARK(BM_Idle)->Arg(2000)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(50);

// A write of automation files elsewhere in the process (another server's,
// as the session and other windows make): the window's step, the read on
// the blocking pool, and the step that takes the read in, shown. The
// interface thread's part is step_ms, taken_ms and shown_ms (the view
// brought in line); read_ms is the pool's, which the interface thread also
// paid when the step read the files itself.
void BM_SavedFilesChanged(benchmark::State& state) {
  app();
  const int n = static_cast<int>(state.range(0));
  Server& s = server(n);
  Window win(s);
  open_window(win, s);
  std::vector<double> step;
  std::vector<double> read;
  std::vector<double> taken;
  std::vector<double> shown;
  for (auto _ : state) {
    auto start = Clock::now();
    auto out = update(win.w, message::SavedFilesChanged{});
    step.push_back(ms_since(start));
    std::optional<Message> result;
    start = Clock::now();
    for (auto& effect : std::move(out.task).take_effects()) {
      if (auto* spawn = std::get_if<ui::window_kit::Task<Message>::Spawn>(&effect)) result = spawn->work();
    }
    read.push_back(ms_since(start));
    if (!result) {
      state.SkipWithError("no read on the pool");
      return;
    }
    start = Clock::now();
    auto in = update(win.w, std::move(*result));
    taken.push_back(ms_since(start));
    // What the step hands back to the pool (the read, to be freed there).
    for (auto& effect : std::move(in.task).take_effects()) {
      if (auto* spawn = std::get_if<ui::window_kit::Task<Message>::Spawn>(&effect)) (void)spawn->work();
    }
    start = Clock::now();
    win.show();
    shown.push_back(ms_since(start));
  }
  counters(state, step, "step_");
  counters(state, read, "read_");
  counters(state, taken, "taken_");
  counters(state, shown, "shown_");
}
BENCHMARK(BM_SavedFilesChanged)->Arg(25000)->Unit(benchmark::kMillisecond)->Iterations(10);

// Long names, long patterns of every kind the editors accept, long bodies.
struct HostileServer {
  static constexpr int kItems = 4000;
  HostileServer() : root(fs::temp_directory_path() / fmt::format("korvel-bench-hostile-{}", ::getpid())) {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) fs::create_directories(root / "srv" / kind);
    config::AliasMap aliases;
    config::TriggerMap triggers;
    for (int i = 0; i < kItems; ++i) {
      // 64 characters, the longest name there is, differing only at the end.
      const auto name = fmt::format("{:x<58}{:06}", "hostile-automation-", i);
      std::string pattern = fmt::format("^(?:w{}", i);
      const std::size_t length = 4096 + static_cast<std::size_t>(i % 4) * 4096;
      for (int k = 0; pattern.size() < length; ++k) pattern += fmt::format("|[a-z]{{2,{}}}word{}\\d+(x|y)?", 3 + k % 5, k);
      pattern += ")$";
      std::optional<std::string> folder;
      if (i % 10 == 0) folder = fmt::format("area{}/deep{}", i % 37, i % 7);
      const std::string body = fmt::format("say {}", std::string(2000, 'b'));
      if (i % 2 == 0) {
        aliases[name] = {pattern, body, folder, true, config::ScriptLang::Plaintext};
      } else {
        config::TriggerDefinition t;
        t.patterns = std::vector<std::string>{pattern, pattern + "z"};
        t.anti_patterns = std::vector<std::string>{"^never (a|b)+$"};
        t.script = body;
        t.package = folder;
        triggers[name] = std::move(t);
      }
    }
    (void)write_file_atomic(root / "srv/aliases/aliases.json", *config::write_aliases(aliases));
    (void)write_file_atomic(root / "srv/triggers/triggers.json", *config::write_triggers(triggers));
    home = std::make_shared<const config::Home>(config::Home::resolve(root));
    bytes = fs::file_size(root / "srv/aliases/aliases.json") + fs::file_size(root / "srv/triggers/triggers.json");
  }
  ~HostileServer() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;
  fs::path root;
  std::shared_ptr<const config::Home> home;
  std::uintmax_t bytes = 0;
};

HostileServer& hostile() {
  static HostileServer made;
  return made;
}

// The interface thread's part of opening the window over the hostile set
// (the files are read on the pool first, as the program does), then the
// window's end: its view and its state destroyed.
void BM_HostileOpenAndClose(benchmark::State& state) {
  app();
  HostileServer& s = hostile();
  Server stand_in(0);  // only for the window's home
  std::vector<double> load;
  std::vector<double> open;
  std::vector<double> close;
  for (auto _ : state) {
    auto start = Clock::now();
    auto loaded = load_scripts_message(*s.home, "srv");
    load.push_back(ms_since(start));
    start = Clock::now();
    auto win = std::make_unique<Window>(stand_in);
    win->w.home = s.home;
    win->handle(std::move(loaded));
    win->small_loads();
    win->show();
    open.push_back(ms_since(start));
    start = Clock::now();
    win.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    close.push_back(ms_since(start));
  }
  counters(state, load, "load_");
  counters(state, open, "open_");
  counters(state, close, "close_");
  state.counters["file_mb"] = static_cast<double>(s.bytes) / 1e6;
}
BENCHMARK(BM_HostileOpenAndClose)->Unit(benchmark::kMillisecond)->Iterations(3);

// 300 groups of 300 values: the first two levels open, so a view shows as
// much of it as it shows of anything.
std::shared_ptr<const store::CatalogueSnapshot> store_generation(int tick) {
  auto root = store::ObjectNode::make();
  for (int g = 0; g < 300; ++g) {
    auto group = store::ObjectNode::make();
    for (int k = 0; k < 300; ++k) {
      group->set_entry(fmt::format("k{}", k), store::Node::unsigned_number(static_cast<std::uint64_t>(g * k + tick)));
    }
    root->set_entry(fmt::format("room{}", g), store::Node::object(std::move(group)));
  }
  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  snapshot->producers.push_back({"user", store::Node::object(std::move(root)), store::Usage{90'000, 1'800'000}});
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  for (int e = 0; e < 20; ++e) {
    store::CatalogueEntryView entry;
    entry.producer = "user";
    entry.name = std::make_shared<const std::string>(fmt::format("room.state{}", e));
    entry.count = static_cast<std::uint64_t>(tick + 1);
    for (int i = 0; i < 5; ++i) {
      entry.samples.push_back(std::make_shared<const store::CatalogueSample>(store::CatalogueSample{
          fmt::format("{{\"tick\":{}}}", tick - i), std::make_shared<const std::string>("user"), now - 50U * i, false}));
    }
    snapshot->entries.push_back(std::move(entry));
  }
  return snapshot;
}

void BM_StoreFeed(benchmark::State& state) {
  app();
  Server& s = server(2000);
  Window win(s);
  open_window(win, s);
  win.handle(message::OpenStore{});
  win.handle(message::CatalogueUpdated{store_generation(0)});
  win.show();
  // The generations are made beforehand: the session's thread makes them.
  std::vector<std::shared_ptr<const store::CatalogueSnapshot>> feed;
  for (int t = 0; t < 40; ++t) feed.push_back(store_generation(t));
  double cpu_per_s = 0;
  double in_sync = 0;
  for (auto _ : state) {
    const double cpu_start = thread_cpu_ms();
    const auto start = Clock::now();
    for (int t = 0; t < 40; ++t) {
      const double step_start = thread_cpu_ms();
      if (state.range(0) > 0) win.handle(message::CatalogueUpdated{feed[static_cast<std::size_t>(t)]});
      // As the application does: the view follows, Qt paints what changed.
      win.view.sync(win.w);
      in_sync += thread_cpu_ms() - step_start;
      // The rest of the 50 ms goes to the event loop, timers and paints.
      QElapsedTimer wait;
      wait.start();
      const auto due = std::chrono::milliseconds(50 * (t + 1));
      while (Clock::now() - start < due) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        usleep(1000);
      }
    }
    const double wall_s = ms_since(start) / 1000.0;
    cpu_per_s = (thread_cpu_ms() - cpu_start) / wall_s;
  }
  state.counters["cpu_ms_per_s"] = cpu_per_s;
  // Of which in the window's update and the view's sync (the rest is
  // Qt's: timers, layout, painting).
  state.counters["sync_cpu_ms"] = in_sync;
}
// 20 updates a second, and none: what the open scene costs by itself.
BENCHMARK(BM_StoreFeed)->Arg(20)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
