// A flood of game output through a whole session that runs scripts: a local
// server writes the generated corpus (coloured UTF-8 lines of 20 to 200
// bytes, prompts) as fast as the socket takes it, cut into writes wherever
// they fall; the session writes its log (the home has the server's folder,
// as a new user's has) and runs the program's own script engine; a consumer
// of the session event queue takes what arrives. The user has one saved
// trigger, loaded from the server's trigger file and posted when the
// runtime is ready as the interface posts it, whose JavaScript body matches
// every line and reads it: it counts the lines, their characters and the
// damage they tell of, and on the last line echoes what it counted, which
// must equal what the corpus holds.
//
// Prints lines per second and microseconds a line, from the first byte to
// the batch that holds the last line, and heap allocations a line (the whole
// process) for three runs of the same flood: no script engine (the session
// as it runs without scripts), the engine with nothing to run, and the
// engine with the trigger; each the median of several runs, taken in turn.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "cloud/api/credential_source.h"
#include "alloc_counter.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "corpus_server.h"
#include "flood_session.h"
#include "game_corpus.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::string_view kLastLine = "That is all for now.";
constexpr std::string_view kReportPrefix = "Script saw ";

// The saved trigger's body. `matches[0]` is the whole line as shown.
constexpr std::string_view kTriggerBody = R"(const text = matches[0];
globalThis.seen = (globalThis.seen ?? 0) + 1;
globalThis.chars = (globalThis.chars ?? 0) + text.length;
const hit = / for (\d+) damage\./.exec(text);
if (hit) globalThis.damage = (globalThis.damage ?? 0) + Number(hit[1]);
if (text === "That is all for now.") {
  echo(`Script saw ${globalThis.seen} lines, ${globalThis.chars} characters, ${globalThis.damage ?? 0} damage`);
})";

enum class Mode { NoEngine, EngineOnly, Trigger };

constexpr std::string_view mode_name(Mode mode) {
  switch (mode) {
    case Mode::NoEngine: return "no script engine";
    case Mode::EngineOnly: return "engine, no trigger";
    case Mode::Trigger: return "engine + script trigger";
  }
  return "";
}

// What the script must count: lines, characters as JavaScript counts them
// (UTF-16 code units) and damage.
struct Tally {
  std::uint64_t lines = 0;
  std::uint64_t chars = 0;
  std::uint64_t damage = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t n = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++n;  // a code point starts
    if (byte >= 0xF0) ++n;           // beyond the BMP: a surrogate pair
  }
  return n;
}

Tally expected_tally(const std::vector<bench::CorpusLine>& corpus, std::size_t lines) {
  const re2::RE2 damage(R"( for (\d+) damage\.)");
  std::vector<Tally> per_line(corpus.size());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    std::uint64_t amount = 0;
    per_line[i].lines = 1;
    per_line[i].chars = utf16_length(corpus[i].text);
    if (re2::RE2::PartialMatch(corpus[i].text, damage, &amount)) per_line[i].damage = amount;
  }
  Tally total;
  for (std::size_t i = 0; i < lines; ++i) {
    const Tally& t = per_line[i % corpus.size()];
    total.lines += t.lines;
    total.chars += t.chars;
    total.damage += t.damage;
  }
  total.lines += 1;
  total.chars += utf16_length(kLastLine);
  return total;
}

std::optional<Tally> parse_report(std::string_view text) {
  Tally t;
  unsigned long long lines = 0;
  unsigned long long chars = 0;
  unsigned long long damage = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "Script saw %llu lines, %llu characters, %llu damage", &lines, &chars, &damage) != 3) {
    return std::nullopt;
  }
  t.lines = lines;
  t.chars = chars;
  t.damage = damage;
  return t;
}

struct Figures {
  double seconds = 0;
  std::size_t allocations = 0;  // in the whole process, first byte to last line
  std::optional<Tally> counted;
};

Figures flood(const config::Home& home, std::string_view server, session::SessionId id, Mode mode,
              const std::vector<bench::CorpusLine>& corpus, std::size_t lines) {
  bench::CorpusServer game(corpus, lines, kLastLine);
  bench::FloodSession session(id, home, std::string(server),
                              mode == Mode::NoEngine ? engine::ScriptEngineFactory{}
                                                     : session_engine::program_engine_factory(home, std::string(config::kDefaultApiBaseUrl),
                                                     cloud::api::CredentialSource{}));
  auto& events = session.events();

  Figures out;
  std::optional<session::ActionSender> actions;
  const std::size_t allocations_at_start = g_allocations.load();
  Clock::time_point last_line;
  bool lost = false;
  while (!lost) {
    session.wait();
    while (auto tagged = events.try_receive()) {
      auto& e = tagged->event;
      if (const auto* r = e.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        // What the interface posts for a runtime that reports ready.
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
          if (text == kLastLine) {
            last_line = Clock::now();
            out.allocations = g_allocations.load();
            game.hang_up();
          } else if (text.starts_with(kReportPrefix)) {
            out.counted = parse_report(text);
          } else if (text == "Connection lost") {
            lost = true;
          }
        }
      }
    }
  }
  out.seconds = std::chrono::duration<double>(last_line - game.first_byte()).count();
  // The allocations before the first byte (the engine's construction) are
  // few next to the flood's; they are left in.
  out.allocations -= allocations_at_start;
  (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  game.join();
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// `bench_script_flood [LINES [RUNS]]`: 200,000 lines, 5 runs of each variant
// after one run of each to warm the caches (the transpiler's, the trigger
// database's) as a program that has run before finds them.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root(tmpl);
  const auto home = config::Home::resolve(root);
  // Two servers of a new user's home, each with its log folder; the one
  // with scripts has the saved trigger.
  constexpr std::string_view kPlain = "plain";
  constexpr std::string_view kScripted = "scripted";
  fs::create_directories(root / kPlain / "logs");
  fs::create_directories(root / kScripted / "logs");
  fs::create_directories(root / kScripted / "triggers");
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"^.+$"};
  trigger.script = std::string(kTriggerBody);
  trigger.language = config::ScriptLang::JS;
  if (auto st = config::save_triggers(home, kScripted, {{"tally", trigger}}); !st) {
    std::fprintf(stderr, "%s\n", st.error().full().c_str());
    return 1;
  }

  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(200'000);
  const Tally expected = expected_tally(corpus, lines);
  const Mode modes[] = {Mode::NoEngine, Mode::EngineOnly, Mode::Trigger};
  auto server_of = [&](Mode mode) { return mode == Mode::Trigger ? kScripted : kPlain; };

  session::SessionId id = 1;
  bool all_counted = true;
  std::vector<double> seconds[3];
  std::vector<double> allocations[3];
  std::printf("%zu lines a flood, %d runs of each variant in turn (after one to warm the caches)\n", lines, runs);
  for (int run = -1; run < runs; ++run) {
    for (std::size_t m = 0; m < 3; ++m) {
      const Figures f = flood(home, server_of(modes[m]), id++, modes[m], corpus, lines);
      if (modes[m] == Mode::Trigger) {
        const bool ok = f.counted && *f.counted == expected;
        all_counted = all_counted && ok;
        if (!ok) {
          std::printf("run %d: the script counted %s; the corpus holds %ju lines, %ju characters, %ju damage\n", run,
                      f.counted ? fmt::format("{} lines, {} characters, {} damage", f.counted->lines,
                                              f.counted->chars, f.counted->damage)
                                      .c_str()
                                : "nothing",
                      expected.lines, expected.chars, expected.damage);
        }
      }
      if (run < 0) continue;
      seconds[m].push_back(f.seconds);
      allocations[m].push_back(static_cast<double>(f.allocations) / static_cast<double>(lines));
      std::printf("  run %d %-24s %8.3f s %12.0f lines/s\n", run, std::string(mode_name(modes[m])).c_str(),
                  f.seconds, static_cast<double>(lines) / f.seconds);
    }
  }

  std::printf("\n%-24s %12s %14s %10s %12s %14s\n", "variant", "seconds", "lines/second", "us/line", "allocs/line",
              "vs no engine");
  const double base = median(seconds[0]);
  for (std::size_t m = 0; m < 3; ++m) {
    const double s = median(seconds[m]);
    std::printf("%-24s %12.3f %14.0f %10.3f %12.2f %13.2fx\n", std::string(mode_name(modes[m])).c_str(), s,
                static_cast<double>(lines) / s, s * 1e6 / static_cast<double>(lines), median(allocations[m]),
                s / base);
  }
  std::printf("script trigger extra per line: %.3f us (median against no engine)\n",
              (median(seconds[2]) - base) * 1e6 / static_cast<double>(lines));
  std::printf("the script saw every line in every run: %s (%ju lines, %ju characters, %ju damage a flood)\n",
              all_counted ? "yes" : "NO", expected.lines, expected.chars, expected.damage);
  std::uintmax_t log_bytes = 0;
  for (const auto server : {kPlain, kScripted}) {
    for (const auto& entry : fs::directory_iterator(root / server / "logs")) log_bytes += entry.file_size();
  }
  std::printf("session logs written: %ju bytes\n", log_bytes);
  fs::remove_all(root);
  return all_counted ? 0 : 1;
}
