// The trigger pass alone, on the generated game corpus: each line through
// the trigger manager as the runtime hands it over, with 100 and 1,000
// triggers, each firing either a counter (an empty action, counted in its
// `fires`) or a command template expanded with its captures and run through
// the aliases. Prints microseconds and heap allocations per line, firings
// per line checked against a count made by running each pattern alone, the
// process's resident memory part-way and at the end, the cost of a line
// while a new trigger list's database is still compiling (each pattern
// tested alone, then with the prefilter and pieces made so far), and the time until a trigger list's compiled database is
// in use: compiled, from memory (a reload) and from the disk cache (a
// restart: a new process of this program, whose memory holds no database).
//
// `bench_trigger_pass LINES` runs that many lines (200,000 by default).
// The source builds against earlier trees without the scanner database too,
// for before-and-after figures from one run.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "alloc_counter.h"
#include "core/automation/manager.h"
#include "game_corpus.h"

#if __has_include("core/automation/pattern_database.h")
#define KORVEL_BENCH_SCANNER 1
#include "core/automation/pattern_database.h"
#include "core/automation/pattern_set.h"
#else
#include <re2/re2.h>
#endif

namespace {

using namespace korvel;
using automation::Manager;
using Clock = std::chrono::steady_clock;

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool matches_alone(const automation::Regex& regex, std::string_view text) {
#ifdef KORVEL_BENCH_SCANNER
  return regex->is_match(text);
#else
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *regex);
#endif
}

struct Setup {
  std::shared_ptr<session::PendingActions> queue = std::make_shared<session::PendingActions>();
  std::unique_ptr<Manager> manager;
  double ready_ms = 0;  // from the first line to the database in use
};

Setup make_manager(const std::vector<std::string>& patterns, bool templated,
                   std::shared_ptr<const automation::DatabaseCache> cache = nullptr) {
  Setup s;
  s.manager = std::make_unique<Manager>(s.queue, session::share_text(";"),
                                        std::make_shared<automation::AutomationRegistry>());
  if (cache) s.manager->set_database_cache(std::move(cache));
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    automation::TriggerRequest request;
    request.action = templated ? session::ScriptAction{session::ScriptAction::Template{session::share_text("say $1")}}
                               : session::ScriptAction{session::ScriptAction::Nothing{}};
    request.origin = session::Origin::user();
    request.name = session::share_text(fmt::format("t{}", i));
    request.patterns = session::share_texts({patterns[i]});
    request.isolate = session::IsolateId::main();
    if (!s.manager->push_trigger(request)) {
      std::fprintf(stderr, "bad pattern %s\n", patterns[i].c_str());
      std::exit(1);
    }
  }
  const auto start = Clock::now();
  lines::StyledLine first;
  first.text = "-";
  if (!s.manager->process_incoming_line(std::make_shared<const lines::StyledLine>(std::move(first)))) std::exit(1);
#ifdef KORVEL_BENCH_SCANNER
  s.manager->trigger_set().set.wait_ready();
#endif
  s.ready_ms = ms_since(start);
  s.queue->clear();
  return s;
}

void run(const std::vector<session::SharedLine>& corpus, std::size_t triggers, bool templated) {
  const std::vector<std::string> patterns = bench::make_trigger_patterns(triggers);
  Setup s = make_manager(patterns, templated);

  std::size_t queued = 0;
  long resident_part_way = 0;
  const std::size_t allocations_before = g_allocations.load();
  const auto start = Clock::now();
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    if (!s.manager->process_incoming_line(corpus[i])) std::exit(1);
    // The runtime takes the follow-ups after each line.
    queued += s.queue->size();
    s.queue->clear();
    if (i == corpus.size() / 4) resident_part_way = resident_kib();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t allocations = g_allocations.load() - allocations_before;

  std::size_t fires = 0;
  for (const auto& trigger : s.manager->triggers()) fires += trigger.fires;
  // Each pattern alone over every line: what the set must have found.
  std::size_t expected = 0;
  for (const std::string& pattern : patterns) {
    auto regex = automation::compile_pattern(pattern);
    if (!regex) std::exit(1);
    for (const auto& line : corpus) expected += matches_alone(*regex, line->text) ? 1 : 0;
  }
  const double n = static_cast<double>(corpus.size());
  std::printf("%-9zu %-9s %10.3f %12.0f %12.2f %12.3f %10s %12zu %12ld %12ld %12.1f\n", triggers,
              templated ? "template" : "counter", seconds * 1e6 / n, n / seconds, double(allocations) / n,
              double(fires) / n, fires == expected ? "ok" : "MISMATCH", queued, resident_part_way, resident_kib(),
              s.ready_ms);
  if (fires != expected) std::printf("  fired %zu, each pattern alone %zu\n", fires, expected);
}

#ifdef KORVEL_BENCH_SCANNER
// Lines while a trigger list's own database is not ready yet (a new home's
// first session), stage by stage as the background thread makes them here:
// every pattern tested alone, then with the prefilter, then with half and
// all of the pieces. Matches per line must be the same at every stage.
void compiling_figures(const std::vector<session::SharedLine>& corpus, std::size_t triggers) {
  const std::vector<std::string> patterns = bench::make_trigger_patterns(triggers);
  automation::DatabaseRequest request;
  auto job = std::make_shared<automation::DatabaseJob>();
  auto set = automation::PatternSet::build(
      patterns, automation::PatternSet::Options{.request = [&](automation::DatabaseRequest r, auto&&...) {
        request = std::move(r);
        job->interim.resize(request.interim_count());
        return job;
      }});
  if (!set) std::exit(1);
  const std::size_t lines = std::min<std::size_t>(corpus.size(), 20'000);
  const std::size_t steps = request.interim_count();
  const std::size_t pieces = request.pieces.size();
  std::vector<std::uint32_t> found;
  double compile_ms = 0;
  for (std::size_t made = 0;; ++made) {
    if (made == 0 || made == 1 || made == steps || made == 1 + pieces / 2) {
      std::size_t matched = 0;
      const auto start = Clock::now();
      for (std::size_t i = 0; i < lines; ++i) {
        set->matches(corpus[i]->text, found);
        matched += found.size();
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      std::printf("%zu triggers while their database compiles, %zu of %zu interim databases (%.0f ms to make): "
                  "%.3f us/line (%.3f matches/line)\n",
                  triggers, made, steps, compile_ms, seconds * 1e6 / double(lines), double(matched) / double(lines));
    }
    if (made == steps) break;
    const auto start = Clock::now();
    auto database = automation::compile_interim(request, made);
    compile_ms += ms_since(start);
    job->interim[made] = database ? *database : nullptr;
    job->interim_ready = made + 1;
  }
}

// A restart: this program again, in a new process whose memory holds no
// database, with the one on disk. Prints the milliseconds from the first line
// to the database in use.
int restart(const char* folder, std::size_t triggers) {
  const std::filesystem::path path(folder);
  auto cache = std::make_shared<const automation::DatabaseCache>(
      [path]() -> Result<std::filesystem::path> { return path; });
  const Setup s = make_manager(bench::make_trigger_patterns(triggers), false, std::move(cache));
  std::printf("%.2f\n", s.ready_ms);
  return 0;
}

double ready_after_restart_ms(const std::filesystem::path& folder, std::size_t triggers) {
  const std::string command = fmt::format("'{}' --restart '{}' {}", std::filesystem::read_symlink("/proc/self/exe").string(),
                                          folder.string(), triggers);
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) std::exit(1);
  double ms = -1;
  if (std::fscanf(child, "%lf", &ms) != 1) ms = -1;
  ::pclose(child);
  return ms;
}

// A reload builds a new manager with the same triggers: its database comes
// from memory. A restart finds it on disk.
void reload_figures(std::size_t triggers) {
  const std::vector<std::string> patterns = bench::make_trigger_patterns(triggers);
  char tmpl[] = "/tmp/korvel-bench-cache-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::exit(1);
  const std::filesystem::path folder = std::filesystem::path(tmpl) / "trigger-patterns";
  automation::DatabaseCache cache([folder]() -> Result<std::filesystem::path> { return folder; });

  Setup first = make_manager(patterns, false);
  const auto& database = first.manager->trigger_set().set.database();
  if (!cache.store(*database)) std::exit(1);
  auto start = Clock::now();
  if (!automation::compile_database(database->expressions())) std::exit(1);
  const double compile_ms = ms_since(start);
  Setup reload = make_manager(patterns, false);
  start = Clock::now();
  const auto loaded = cache.load(database->expressions());
  const double restart_ms = ms_since(start);
  std::size_t prefilter = 0;
  std::size_t refused = 0;
  for (const auto mode : database->modes()) {
    prefilter += mode == automation::ExpressionMode::Prefilter;
    refused += mode == automation::ExpressionMode::Refused;
  }
  const double restarted_ms = ready_after_restart_ms(folder, triggers);
  std::printf("%zu triggers: compiling takes %.1f ms; in use after a reload %.2f ms; read from the disk cache "
              "in %.2f ms (%s, %ju bytes), in use %.2f ms after a restart's first line; %zu patterns as wider "
              "stand-ins, %zu approximated by the scanner, %zu refused\n",
              triggers, compile_ms, reload.ready_ms, restart_ms, loaded ? "valid" : "MISSING",
              static_cast<std::uintmax_t>(std::filesystem::file_size(cache.file_of(folder, database->key()))),
              restarted_ms, first.manager->trigger_set().set.stand_ins(), prefilter, refused);
  std::filesystem::remove_all(tmpl);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
#ifdef KORVEL_BENCH_SCANNER
  if (argc == 4 && std::string_view(argv[1]) == "--restart") return restart(argv[2], std::strtoull(argv[3], nullptr, 10));
#endif
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200'000;
  std::vector<session::SharedLine> corpus;
  std::size_t bytes = 0;
  for (bench::CorpusLine& line : bench::make_corpus(count)) {
    lines::StyledLine styled;
    bytes += line.text.size();
    styled.text = std::move(line.text);
    corpus.push_back(std::make_shared<const lines::StyledLine>(std::move(styled)));
  }
  std::printf("%zu lines, %.1f bytes of text a line\n", corpus.size(), double(bytes) / double(corpus.size()));
  std::printf("%-9s %-9s %10s %12s %12s %12s %10s %12s %12s %12s %12s\n", "triggers", "action", "us/line",
              "lines/s", "allocs/line", "fires/line", "vs alone", "follow-ups", "RSS@1/4 KiB", "RSS KiB",
              "ready ms");
  for (const std::size_t triggers : {std::size_t{100}, std::size_t{1000}}) {
    for (const bool templated : {false, true}) run(corpus, triggers, templated);
  }
#ifdef KORVEL_BENCH_SCANNER
  for (const std::size_t triggers : {std::size_t{100}, std::size_t{1000}}) compiling_figures(corpus, triggers);
  for (const std::size_t triggers : {std::size_t{100}, std::size_t{1000}}) reload_figures(triggers);
#endif
  std::printf("peak KiB %ld\n", peak_kib());
  return 0;
}
