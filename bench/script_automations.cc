// Automations that scripts make, in whole sessions on the program's own
// script engine: a local server floods the generated corpus (cut into
// writes wherever they fall), the session writes its log, and a consumer of
// the session event queue takes what arrives.
//
// - 1,000 triggers (or as many as asked) of the shapes players write
//   (about 0.9 fires a line), each with a JavaScript body that counts its
//   fires and what it read of its captures: saved in the server's trigger
//   file and posted as the interface posts them, against the same triggers
//   made by the user's module with createTrigger in one call (how long that
//   call took to return, as the module measured it). Lines a second of
//   each, and the fires counted and the captures read, which must equal
//   what running each pattern alone over the corpus finds.
// - 100 repeating timers at 10 ms while the flood runs, against the same
//   flood without them: how late the timers fired (median and 99th
//   percentile, from when each was due) and the flood's lines a second.
// - The time a save through userAutomations takes on the runtime thread
//   when the trigger file holds all the triggers (median of 20 saves, each of
//   which changes the file).
//
// Each flood figure is the median of several runs taken in turn, after one
// run of each to warm the caches (the transpiler's and the trigger
// database's) as a program that has run before finds them; that first run,
// a new home's first session, is set against them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cloud/api/credential_source.h"
#include "core/automation/pattern.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "corpus_server.h"
#include "counted_fires.h"
#include "flood_session.h"
#include "game_corpus.h"
#include "fixture_files.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kLastLine = "That is all for now.";
constexpr std::string_view kLastLinePattern = "^That is all for now\\.$";
using bench::kCountBody;
using bench::kFiredPrefix;
using bench::kShowCount;
constexpr std::string_view kCreatedPrefix = "Created in ";
constexpr std::string_view kTimersPrefix = "Timers late ";
constexpr std::string_view kSavePrefix = "Save took ";

std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The module that makes the same triggers as the saved file holds, in one
// call, and tells how long that call took.
std::string creating_module(const std::vector<std::string>& patterns) {
  std::string list = "[";
  for (const auto& p : patterns) list += js_string(p) + ",";
  list += "]";
  return "import { createTrigger, echo } from \"korvel:core\";\n"
         "const patterns = " + list + ";\n"
         "const count = (matches) => { " + std::string(kCountBody) + " };\n"
         "const started = performance.now();\n"
         "patterns.forEach((p, i) => createTrigger(p, count, { name: `t${i}` }));\n"
         "echo(`" + std::string(kCreatedPrefix) + "${(performance.now() - started).toFixed(2)} ms`);\n"
         "createTrigger(" + js_string(kLastLinePattern) + ", () => { " + std::string(kShowCount) +
         " }, { name: \"count\" });\n";
}

// 100 timers at 10 ms, each noting how late it fired after it was due; on
// the last line the module tells the median and the 99th percentile.
constexpr std::string_view kTimerModule = R"(import { createTimer, createTrigger, echo } from "korvel:core";
const late = [];
for (let i = 0; i < 100; i++) {
  let due = performance.now() + 10;
  createTimer({ intervalMs: 10, repeat: true, name: `timer ${i}` }, () => {
    const now = performance.now();
    late.push(now - due);
    due = now + 10;
  });
}
createTrigger("^That is all for now\\.$", () => {
  late.sort((a, b) => a - b);
  const at = (q) => late.length ? late[Math.min(late.length - 1, Math.floor(q * late.length))].toFixed(2) : "none";
  echo(`Timers late ${at(0.5)} ms median, ${at(0.99)} ms p99, ${late.length} fires`);
}, { name: "report" });
)";

constexpr std::string_view kQuietModule = R"(import { createTrigger, echo } from "korvel:core";
createTrigger("^That is all for now\\.$", () => echo("quiet"), { name: "report" });
)";

// Saves one trigger 20 times into the file of all the triggers, each save a change.
constexpr std::string_view kSaveModule = R"(import { echo, userAutomations } from "korvel:core";
const took = [];
for (let i = 0; i < 20; i++) {
  const started = performance.now();
  userAutomations.triggers.save("probe", { patterns: [`^probe ${i}$`], script: "say probe" });
  took.push(performance.now() - started);
}
took.sort((a, b) => a - b);
echo(`Save took ${took[10].toFixed(2)} ms median, ${took[19].toFixed(2)} ms slowest`);
)";

struct Figures {
  double seconds = 0;
  std::vector<std::string> notes;  // echoed lines the module or a trigger told
};

bool is_note(std::string_view text) {
  for (const auto prefix : {kFiredPrefix, kCreatedPrefix, kTimersPrefix, kSavePrefix}) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// One session of `server` flooded with `lines` lines (none: the last line
// alone, for a session that only has its module to run).
Figures run_session(const config::Home& home, std::string_view server, session::SessionId id,
                    const std::vector<bench::CorpusLine>& corpus, std::size_t lines) {
  bench::CorpusServer game(corpus, lines, kLastLine);
  bench::FloodSession session(id, home, std::string(server), session_engine::program_engine_factory(home, std::string(config::kDefaultApiBaseUrl),
                                                     cloud::api::CredentialSource{}));
  auto& events = session.events();
  Figures out;
  std::optional<session::ActionSender> actions;
  Clock::time_point last_line;
  bool done = false;
  while (!done) {
    session.wait();
    while (auto tagged = events.try_receive()) {
      auto& e = tagged->event;
      if (const auto* r = e.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        for (auto& action : runtime::load_automation_actions(home, server)) {
          (void)session::post_action(*actions, std::move(action));
        }
        (void)session::post_action(*actions, session::RuntimeAction::Connect{session::share_text("127.0.0.1"),
                                                                              session::share_texts({}), std::nullopt,
                                                                              game.port()});
      } else if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
        for (const auto& u : *b->updates) {
          if (u.kind != session::BufferUpdate::Append || !u.line) continue;
          const std::string_view text = u.line->text;
          if (is_note(text)) out.notes.emplace_back(text);
          if (text == kLastLine) {
            last_line = Clock::now();
            game.hang_up();
          } else if (text == "Connection lost") {
            done = true;
          }
        }
      }
    }
  }
  out.seconds = std::chrono::duration<double>(last_line - game.first_byte()).count();
  (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  game.join();
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using bench::write_file;

std::string note_of(const Figures& f, std::string_view prefix) {
  for (const auto& n : f.notes) {
    if (n.starts_with(prefix)) return n;
  }
  return "(none)";
}

}  // namespace

// `bench_script_automations [LINES [RUNS [TRIGGERS]]]`: 200,000 lines a
// flood, 3 runs of each variant after one to warm the caches, 1,000 triggers
// (100 gives the trigger set of `bench_session_flood`'s first cases).
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::size_t triggers = argc > 3 ? std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10)) : 1000;
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root(tmpl);
  const auto home = config::Home::resolve(root);

  const std::vector<std::string> patterns = bench::make_trigger_patterns(triggers);
  config::TriggerMap saved;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{patterns[i]};
    t.script = std::string(kCountBody);
    t.language = config::ScriptLang::JS;
    saved.emplace(fmt::format("t{}", i), std::move(t));
  }
  config::TriggerDefinition count;
  count.patterns = std::vector<std::string>{std::string(kLastLinePattern)};
  count.script = std::string(kShowCount);
  count.language = config::ScriptLang::JS;
  config::TriggerMap saved_with_count = saved;
  saved_with_count.emplace("count", count);
  for (const auto server : {"saved", "created", "quiet", "timers", "files"}) {
    fs::create_directories(root / server / "logs");
    fs::create_directories(root / server / "triggers");
  }
  if (!config::save_triggers(home, "saved", saved_with_count) || !config::save_triggers(home, "files", saved)) {
    return 1;
  }
  write_file(root / "created" / "modules" / "main.js", creating_module(patterns));
  write_file(root / "quiet" / "modules" / "main.js", kQuietModule);
  write_file(root / "timers" / "modules" / "main.js", kTimerModule);
  write_file(root / "files" / "modules" / "main.js", kSaveModule);

  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(200'000);
  const bench::Fires expected = bench::expected_fires(corpus, lines, patterns);
  const char* variants[] = {"saved", "created", "quiet", "timers"};
  std::vector<double> seconds[4];
  double first_seconds[4] = {};
  session::SessionId id = 1;
  std::printf("%zu lines a flood, %zu triggers, %d runs of each variant in turn (after one to warm the caches)\n",
              lines, triggers, runs);
  for (int run = -1; run < runs; ++run) {
    for (std::size_t v = 0; v < 4; ++v) {
      const Figures f = run_session(home, variants[v], id++, corpus, lines);
      std::string told;
      for (const auto& n : f.notes) told += " | " + n;
      std::printf("  run %d %-8s %8.3f s %12.0f lines/s%s\n", run, variants[v], f.seconds,
                  static_cast<double>(lines) / f.seconds, told.c_str());
      if (run >= 0) seconds[v].push_back(f.seconds);
      else first_seconds[v] = f.seconds;
    }
  }
  std::printf("\n%-8s %12s %14s\n", "variant", "seconds", "lines/second");
  for (std::size_t v = 0; v < 4; ++v) {
    const double s = median(seconds[v]);
    std::printf("%-8s %12.3f %14.0f\n", variants[v], s, static_cast<double>(lines) / s);
  }
  std::printf("script-created against saved triggers: %+.1f%% lines/second\n",
              (median(seconds[0]) / median(seconds[1]) - 1) * 100);
  // The warming run is the home's first session: no compiled pattern
  // database on disk yet, matched while it compiles.
  std::printf("a new home's first session against later ones: saved %.2fx, created %.2fx the time\n",
              first_seconds[0] / median(seconds[0]), first_seconds[1] / median(seconds[1]));
  std::printf("100 timers at 10 ms against none: %+.1f%% lines/second\n",
              (median(seconds[2]) / median(seconds[3]) - 1) * 100);
  std::printf("fires each trigger variant must count: %zu (%.2f a line), reading %zu characters of captures\n",
              expected.fires, double(expected.fires) / double(lines), expected.read);

  const Figures save = run_session(home, "files", id++, corpus, 0);
  std::printf("%s (a trigger file of %zu triggers, through userAutomations: the op's save and a read back)\n",
              note_of(save, kSavePrefix).c_str(), triggers);
  // The same file work without what the ops keep of the file: load, change
  // one trigger, save.
  std::vector<double> op_ms;
  for (int i = 0; i < 20; ++i) {
    const auto started = Clock::now();
    auto map = config::load_triggers(home, "files");
    if (!map) return 1;
    (*map)["probe"].patterns = std::vector<std::string>{fmt::format("^probe {}$", i)};
    if (!config::save_triggers(home, "files", *map)) return 1;
    op_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::printf("load, change and save of that file, parsed afresh each time: %.2f ms median\n", median(op_ms));
  fs::remove_all(root);
  return 0;
}
