// The Automations window's command palette over a large server: 5,000
// saved scripts in 240 folders, with their Create, Go, Move and Jump to
// entries. One keystroke is one PaletteQueryChanged through the window's
// update and the filtered list the view then draws, built anew from the
// state (p50 and p99 in ms a keystroke; the target for p99 is 5).
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ui/windows/automations_window/palette/palette.h"
#include "ui/windows/automations_window/update.h"

namespace {

using namespace korvel;
using namespace korvel::ui::automations_window;
using Clock = std::chrono::steady_clock;

constexpr int kScripts = 5000;

State large_window() {
  State w;
  w.server = "srv";
  for (int i = 0; i < kScripts; ++i) {
    const std::string folder = fmt::format("area{}/zone{}", i % 40, (i / 40) % 6);
    model::Script script;
    if (i % 10 < 5) {
      config::AliasDefinition a;
      a.pattern = fmt::format("^cast{} (.+)$", i);
      a.package = folder;
      script.value = a;
    } else if (i % 10 < 9) {
      config::TriggerDefinition t;
      t.patterns = std::vector<std::string>{fmt::format("^You hit (\\w+) for {} damage", i)};
      t.package = folder;
      script.value = t;
    } else {
      config::HotkeyDefinition h;
      h.key = "F" + std::to_string(i % 12 + 1);
      h.package = folder;
      script.value = h;
    }
    auto level = model::upsert_script_folder(w.scripts, folder);
    std::get<model::ScriptTree*>(level)->insert_or_assign(fmt::format("script-{:05}", i), std::move(script));
    w.folder_tree[fmt::format("area{}", i % 40)].children[fmt::format("zone{}", (i / 40) % 6)];
  }
  // A script is selected: the Move group lists every folder.
  w.selection = selection::Script{{"script-00042", "area2/zone1"}};
  w.palette_open = true;
  return w;
}

// A user typing a query and deleting it again, one keystroke at a time.
std::vector<std::string> keystrokes() {
  std::vector<std::string> out;
  const std::string typed = "script-0421";
  for (std::size_t i = 1; i <= typed.size(); ++i) out.push_back(typed.substr(0, i));
  for (std::size_t i = typed.size(); i-- > 0;) out.push_back(typed.substr(0, i));
  for (const char* q : {"m", "mo", "mov", "move", "j", "ju", "jump", "zone3", "Área"}) out.emplace_back(q);
  return out;
}

void BM_PaletteKeystroke(benchmark::State& state) {
  State w = large_window();
  const auto queries = keystrokes();
  std::vector<double> times;
  std::size_t shown = 0;
  for (auto _ : state) {
    for (const auto& q : queries) {
      const auto start = Clock::now();
      (void)update(w, message::PaletteQueryChanged{q});
      auto items = palette::palette_items(w);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      shown += items.size();
      benchmark::DoNotOptimize(items);
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  // What the lists held, so a fast empty list cannot pass for a fast filter.
  w.palette_query.clear();
  state.counters["entries"] = static_cast<double>(palette::palette_items(w).size());
  state.counters["kept_per_keystroke"] = static_cast<double>(shown) / static_cast<double>(times.size());
}
BENCHMARK(BM_PaletteKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
