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
// database's) as a program that has run before finds them.
//
// A new home's first session against later ones, for the triggers saved
// with command templates ("say $1", sent to the server; at this speed each
// meets the flood bound within the first second and is switched off, while
// its pattern is still matched), saved with JavaScript bodies and made by
// createTrigger, all of the same patterns: each session is a program
// start of its own (a process), the first in a home that has never compiled
// these triggers (no database on disk or in memory, no transpiled module),
// then one in the same home (the database and the module from the disk
// cache); the pairs taken in turn, kinds alternating. Medians of the time
// and of the runtime and network threads' CPU time a line.

#include <spawn.h>
#include <sys/wait.h>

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
#include "thread_cpu.h"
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

using bench::thread_cpu_ns;

struct Figures {
  double seconds = 0;
  // CPU time of the runtime and network threads from the first line shown
  // to the last.
  double runtime_cpu_seconds = 0;
  double network_cpu_seconds = 0;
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
  std::uint64_t runtime_cpu_at_first = 0;
  std::uint64_t network_cpu_at_first = 0;
  bool shown_any = false;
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
          if (!shown_any) {
            shown_any = true;
            runtime_cpu_at_first = thread_cpu_ns("korvel-rt-");
            network_cpu_at_first = thread_cpu_ns("korvel-net-");
          }
          if (is_note(text)) out.notes.emplace_back(text);
          if (text == kLastLine) {
            last_line = Clock::now();
            out.runtime_cpu_seconds = double(thread_cpu_ns("korvel-rt-") - runtime_cpu_at_first) / 1e9;
            out.network_cpu_seconds = double(thread_cpu_ns("korvel-net-") - network_cpu_at_first) / 1e9;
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

// The homes' files: the triggers saved with JavaScript bodies ("saved",
// with a last one that shows the counts; "files" without it), with command
// templates ("templates"), made by the module ("created"), and the timer,
// quiet and save modules.
bool write_servers(const config::Home& home, const fs::path& root, const std::vector<std::string>& patterns) {
  config::TriggerMap saved;
  config::TriggerMap templates;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{patterns[i]};
    t.script = "say $1";
    templates.emplace(fmt::format("t{}", i), t);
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
  for (const auto server : {"saved", "templates", "created", "quiet", "timers", "files"}) {
    fs::create_directories(root / server / "logs");
    fs::create_directories(root / server / "triggers");
  }
  if (!config::save_triggers(home, "saved", saved_with_count) || !config::save_triggers(home, "files", saved) ||
      !config::save_triggers(home, "templates", templates)) {
    return false;
  }
  write_file(root / "created" / "modules" / "main.js", creating_module(patterns));
  write_file(root / "quiet" / "modules" / "main.js", kQuietModule);
  write_file(root / "timers" / "modules" / "main.js", kTimerModule);
  write_file(root / "files" / "modules" / "main.js", kSaveModule);
  return true;
}

constexpr std::string_view kSessionFlag = "--session";
constexpr std::string_view kSessionPrefix = "session ";

// One session of `server` in the home at `root`, as a program start of its
// own: this process, told so by its arguments, prints one line of figures.
int session_process(const fs::path& root, std::string_view server, std::size_t lines) {
  const auto home = config::Home::resolve(root);
  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(200'000);
  const Figures f = run_session(home, server, 1, corpus, lines);
  std::string told;
  for (const auto& n : f.notes) told += " | " + n;
  std::printf("%s%.6f %.6f %.6f%s\n", kSessionPrefix.data(), f.seconds, f.runtime_cpu_seconds,
              f.network_cpu_seconds, told.c_str());
  return 0;
}

// Runs `session_process` in a new process and reads its figures.
std::optional<Figures> session_in_process(const fs::path& root, std::string_view server, std::size_t lines) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, std::string(kSessionFlag), root.string(), std::string(server),
                                   std::to_string(lines)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
  ::close(out[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  const auto at = text.find(kSessionPrefix);
  if (at == std::string::npos) return std::nullopt;
  Figures f;
  const std::string line = text.substr(at + kSessionPrefix.size(), text.find('\n', at) - at - kSessionPrefix.size());
  if (std::sscanf(line.c_str(), "%lf %lf %lf", &f.seconds, &f.runtime_cpu_seconds, &f.network_cpu_seconds) != 3) {
    return std::nullopt;
  }
  for (std::size_t bar = line.find(" | "); bar != std::string::npos;) {
    const std::size_t next = line.find(" | ", bar + 3);
    f.notes.push_back(line.substr(bar + 3, next == std::string::npos ? std::string::npos : next - bar - 3));
    bar = next;
  }
  return f;
}

}  // namespace

// `bench_script_automations [LINES [RUNS [TRIGGERS [PAIRS]]]]`: 200,000 lines
// a flood, 3 runs of each variant after one to warm the caches, 1,000
// triggers (100 gives the trigger set of `bench_session_flood`'s first
// cases), 5 pairs of a new home's first session and a later one of each kind.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc == 5 && argv[1] == kSessionFlag) {
    return session_process(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10));
  }
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::size_t triggers = argc > 3 ? std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10)) : 1000;
  const int pairs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  const auto new_root = []() -> std::optional<fs::path> {
    char tmpl[] = "/tmp/korvel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return std::nullopt;
    return fs::path(tmpl);
  };
  const std::optional<fs::path> made = new_root();
  if (!made) return 1;
  const fs::path root = *made;
  const auto home = config::Home::resolve(root);

  const std::vector<std::string> patterns = bench::make_trigger_patterns(triggers);
  if (!write_servers(home, root, patterns)) return 1;

  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(200'000);
  const bench::Fires expected = bench::expected_fires(corpus, lines, patterns);
  const char* variants[] = {"saved", "created", "quiet", "timers"};
  std::vector<double> seconds[4];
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
    }
  }
  std::printf("\n%-8s %12s %14s\n", "variant", "seconds", "lines/second");
  for (std::size_t v = 0; v < 4; ++v) {
    const double s = median(seconds[v]);
    std::printf("%-8s %12.3f %14.0f\n", variants[v], s, static_cast<double>(lines) / s);
  }
  std::printf("script-created against saved triggers: %+.1f%% lines/second\n",
              (median(seconds[0]) / median(seconds[1]) - 1) * 100);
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

  // A new home's first session, each a process of its own, against a later
  // one in the same home, kinds in turn.
  std::printf("\na new home's first session against a later one, %d pairs of each kind in turn, a process each\n",
              pairs);
  const char* kinds[] = {"templates", "saved", "created"};
  struct Series {
    std::vector<double> seconds, runtime_us, network_us;
    void add(const Figures& f, std::size_t lines) {
      seconds.push_back(f.seconds);
      runtime_us.push_back(f.runtime_cpu_seconds * 1e6 / double(lines));
      network_us.push_back(f.network_cpu_seconds * 1e6 / double(lines));
    }
  };
  Series first[3], later[3];
  bool counts_right = true;
  for (int pair = 0; pair < pairs; ++pair) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::optional<fs::path> fresh = new_root();
      if (!fresh || !write_servers(config::Home::resolve(*fresh), *fresh, patterns)) return 1;
      for (Series* series : {&first[k], &later[k]}) {
        const std::optional<Figures> f = session_in_process(*fresh, kinds[k], lines);
        if (!f) {
          std::fprintf(stderr, "a %s session failed\n", kinds[k]);
          return 1;
        }
        series->add(*f, lines);
        const std::string fired = note_of(*f, kFiredPrefix);
        if (k != 0 && bench::told_fires(fired) != expected) counts_right = false;
        std::printf("  pair %d %-9s %-5s %8.3f s  rt %6.3f us/line  net %6.3f us/line  %s\n", pair, kinds[k],
                    series == &first[k] ? "first" : "later", f->seconds, series->runtime_us.back(),
                    series->network_us.back(), k == 0 ? "" : fired.c_str());
      }
      fs::remove_all(*fresh);
    }
  }
  std::printf("%-9s %12s %12s %8s %11s %14s %14s %14s %14s\n", "kind", "first s", "later s", "ratio",
              "pair ratio", "first rt us", "later rt us", "first net us", "later net us");
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < first[k].seconds.size(); ++i) {
      ratios.push_back(first[k].seconds[i] / later[k].seconds[i]);
    }
    std::printf("%-9s %12.3f %12.3f %7.2fx %10.2fx %14.3f %14.3f %14.3f %14.3f\n", kinds[k], median(first[k].seconds),
                median(later[k].seconds), median(first[k].seconds) / median(later[k].seconds), median(ratios),
                median(first[k].runtime_us), median(later[k].runtime_us), median(first[k].network_us),
                median(later[k].network_us));
  }
  std::printf("fires counted by the JavaScript bodies in every session: %s\n", counts_right ? "ok" : "MISMATCH");
  return counts_right ? 0 : 1;
}
