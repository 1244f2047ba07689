// The Automations window's model over a large server: 5,000 saved scripts
// (aliases, triggers and hotkeys) in 200 folders, and a live session with
// 10,000 run-time triggers from 20 modules.
// - LoadScripts: reading the three files into the tree, as Reload and the
//   window's opening do on the blocking pool (load_ms; the target is 200).
// - Update: one message of the everyday mix through the window's update
//   (p50 and p99 in ms a message; the target for p99 is 16). The views are
//   not built yet, so only the update is timed.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/fs.h"
#include "ui/windows/automations_window/model/saving.h"
#include "ui/windows/automations_window/update.h"

namespace {

using namespace korvel;
using namespace korvel::ui::automations_window;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kScripts = 5000;
constexpr int kLiveTriggers = 10000;

// The folder follows from the script index alone, so BM_Update can work out where a script was
// saved without looking it up: index 37 gives area37/zone2. A message that opens a script must
// pass the same index here as in the script's name.
std::string folder_of(int i) { return fmt::format("area{}/zone{}", i % 40, i % 5); }  // 40 + 200 folders

// The fixture that the benchmarks share. The constructor writes the files, builds the live
// snapshot and reads the files back once. window() then turns those stored messages into a new
// State for each benchmark that changes one.
struct Scene {
  Scene() : root(fs::temp_directory_path() / fmt::format("korvel-bench-automations-{}", ::getpid())) {
    for (auto kind : {"aliases", "hotkeys", "triggers"}) fs::create_directories(root / "srv" / kind);
    config::AliasMap aliases;
    config::HotkeyMap hotkeys;
    config::TriggerMap triggers;
    for (int i = 0; i < kScripts; ++i) {
      const auto name = fmt::format("script-{:05}", i);
      // The last digit of the index picks the kind: 0 to 4 an alias, 5 to 8 a trigger, 9 a hotkey.
      // That makes 2,500 aliases, 2,000 triggers and 500 hotkeys, with no name used twice.
      if (i % 10 < 5) {
        aliases[name] = {fmt::format("^cast{} (.+)$", i), fmt::format("cast {} $1", i), folder_of(i), true,
                         config::ScriptLang::Plaintext};
      } else if (i % 10 < 9) {
        config::TriggerDefinition t;
        t.patterns = std::vector<std::string>{fmt::format("^You hit (\\w+) for {} damage", i)};
        t.script = "say ouch";
        t.package = folder_of(i);
        triggers[name] = std::move(t);
      } else {
        // An index ending in 9 is odd, so the 500 hotkeys share six keys, F2 to F12 in steps of
        // two: 9 gives F10 and 19 gives F8.
        hotkeys[name] = {"F" + std::to_string(i % 12 + 1), {"CTRL"}, "north", folder_of(i),
                         config::ScriptLang::Plaintext, true};
      }
    }
    (void)write_file_atomic(root / "srv/aliases/aliases.json", *config::write_aliases(aliases));
    (void)write_file_atomic(root / "srv/triggers/triggers.json", *config::write_triggers(triggers));
    (void)write_file_atomic(root / "srv/hotkeys/hotkeys.json", *config::write_hotkeys(hotkeys));
    home = std::make_shared<const config::Home>(config::Home::resolve(root));

    auto rows = std::make_shared<std::vector<session::AutomationSummary>>();
    for (int i = 0; i < kLiveTriggers; ++i) {
      session::AutomationSummary s;
      s.name = fmt::format("live-{}", i);
      // Each module owns 500 triggers. The deltas in BM_Update rebuild the same pair of name and
      // module from their own counter, so both places must keep the same modulus.
      s.origin = session::Origin::module(fmt::format("module-{}", i % 20));
      s.patterns = std::make_shared<const std::string>(fmt::format("^line {}$", i));
      s.body.value = session::AutomationBody::Code{std::make_shared<const std::string>("() => send('x')")};
      rows->push_back(std::move(s));
    }
    snapshot = session::AutomationEvent{session::AutomationEvent::Snapshot{std::move(rows)}};
    // Reads the files written above, so it has to come after them. This read is not part of
    // load_ms; BM_LoadScripts times its own.
    loaded = load_scripts_message(*home, "srv");
  }
  ~Scene() {
    // The error_code form of remove_all reports a failure without throwing, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Replays the stored messages through update, as a real window would receive them. The scene is
  // const here, so its messages stay intact for the next caller.
  State window() const {
    State w;
    w.server = "srv";
    w.home = home;
    w.window = 1;
    (void)update(w, loaded);
    (void)update(w, message::AutomationEventReceived{snapshot});
    return w;
  }

  fs::path root;
  std::shared_ptr<const config::Home> home;
  session::AutomationEvent snapshot;
  message::ScriptsLoaded loaded;
};

Scene& scene() {
  // Built on the first call, which each benchmark makes before its timed loop, and destroyed at
  // normal program exit, when the files go too.
  static Scene s;
  return s;
}

void BM_LoadScripts(benchmark::State& state) {
  Scene& s = scene();
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto m = load_scripts_message(*s.home, "srv");
    // The time is taken while m is still alive, so freeing the tree is not counted in load_ms.
    total += ms_since(start);
    benchmark::DoNotOptimize(m);
  }
  state.counters["load_ms"] = total / static_cast<double>(state.iterations());
  // What was read, so a short time cannot hide a file that failed.
  const auto maps = model::files_of(*s.loaded.tree, {});
  state.counters["scripts"] =
      static_cast<double>(maps.aliases.size() + maps.hotkeys.size() + maps.triggers.size());
  state.counters["errors"] = static_cast<double>(s.loaded.errors->size());
}
BENCHMARK(BM_LoadScripts)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Update(benchmark::State& state) {
  Scene& s = scene();
  // One state lives through all the iterations, so each message meets what the earlier ones left
  // behind.
  State w = s.window();
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    // Only the OpenScript turns use the name. Iteration 3 opens script-00111 in area31/zone1.
    const auto name = fmt::format("script-{:05}", (i * 37) % kScripts);
    const auto delta = std::make_shared<const std::vector<session::AutomationDelta>>(
        std::vector<session::AutomationDelta>{{session::AutomationDelta::EnabledChanged{
            fmt::format("live-{}", i % kLiveTriggers), session::Origin::module(fmt::format("module-{}", i % 20)),
            i % 2 == 0, session::AutomationKind::Trigger}}});
    // All eight messages are built before the clock starts, and one of them is sent, so each kind
    // gets 500 of the 4,000 iterations. The order counts: a script is opened, edited and closed in
    // consecutive iterations. A folder comes up for toggling once in 40 iterations, so it is
    // collapsed and opened in turn.
    Message mix[] = {
        message::SearchChanged{fmt::format("cast{}", i % 100)},
        message::ToggleFolderCollapsed{folder_of(i)},
        message::AutomationEventReceived{{session::AutomationEvent::Deltas{delta}}},
        message::OpenScript{{name, folder_of((i * 37) % kScripts)}},
        message::CodeEdited{{EditorAction::Kind::Insert, "x", 0, 0}},
        message::CloseEditor{},
        message::PaletteQueryChanged{"rel"},
        message::ToggleCreatorGroup{fmt::format("module:module-{}", i % 20)},
    };
    Message& m = mix[i % std::size(mix)];
    const auto start = Clock::now();
    auto out = update(w, std::move(m));
    // Taken before out goes out of scope, so destroying the update's result is not timed.
    times.push_back(ms_since(start));
    benchmark::DoNotOptimize(out);
    ++i;
  }
  std::ranges::sort(times);
  state.counters["p50_ms"] = times[times.size() / 2];
  // With 4,000 samples this is index 3960 of the sorted times, leaving 39 slower ones above it.
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
}
BENCHMARK(BM_Update)->Unit(benchmark::kMillisecond)->Iterations(4000);

// A reload's tree replacing the window's, with the folder file merged in.
void BM_ScriptsLoaded(benchmark::State& state) {
  Scene& s = scene();
  State w = s.window();
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = Clock::now();
    // The stored message is passed as an lvalue, so it is copied and can be sent again. That copy
    // is within the measured time.
    auto out = update(w, s.loaded);
    times.push_back(ms_since(start));
    benchmark::DoNotOptimize(out);
  }
  std::ranges::sort(times);
  // With 50 samples the index is 49, so this figure is the slowest reload.
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
}
BENCHMARK(BM_ScriptsLoaded)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
