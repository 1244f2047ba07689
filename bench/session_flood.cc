// A flood of game output through a whole session: a local server writes the
// generated corpus (coloured UTF-8 lines of 20 to 200 bytes, prompts) as fast
// as the socket takes it, the session writes its log (the home has a folder
// for the server, as a new user's has), and a consumer of the session event
// queue takes what arrives. Prints lines per second (and microseconds a
// line) from the first byte to the batch that holds the last line, batches
// and lines per batch, heap allocations a line in that time (the whole
// process: the server and the consumer allocate next to nothing a line) and
// the process's peak memory; without triggers, and with 100 and 1,000 triggers
// of the shapes players write, each firing either a JavaScript trigger body
// in the session's script engine (the program's own) that counts its fires,
// and the length of what it read from its captures, or a command template
// with a capture ("say $1"), sent to the server and echoed. The triggers
// fire about 0.9 times a line, as a real set does; fires a line are shown
// beside lines a second. A last trigger on the flood's last line echoes the
// script's counts. They and the commands the server gets back must equal
// the firings (and captures) found by running each pattern alone over the
// corpus. The server builds
// its bytes as it writes them, so the peak memory is the session's, not the
// flood's. With a slow consumer (it spends a set time per line it receives,
// as a busy interface would) the session must hold the server back: peak
// memory then stays the same whatever the size of the flood. A new home's
// first session has no compiled pattern database on disk: its triggers are
// matched while the database compiles, from the first line on; that case
// runs before the cached one of the same triggers, whose database a restart
// finds in the cache.

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sys/socket.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "cloud/api/credential_source.h"
#include "alloc_counter.h"
#include "counted_fires.h"
#include "core/automation/pattern.h"
#include "core/automation/send_guard.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "flood_session.h"
#include "game_corpus.h"
#include "thread_cpu.h"

#include "core/automation/pattern_set.h"

namespace {

namespace asio = boost::asio;
using namespace korvel;
using Clock = std::chrono::steady_clock;

using bench::thread_cpu_ns;

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Figures {
  double seconds = 0;
  std::size_t allocations = 0;  // in the whole process, first byte to last batch
  std::size_t batches = 0;
  std::size_t lines = 0;
  std::size_t commands = 0;  // lines the server got back
  bench::Fires calls;        // fires the script counted, and what they read
  // CPU time of the session's threads in that time: the runtime thread
  // (triggers, output, log) and the network thread (socket, telnet, escape
  // processing, the trigger scan that runs ahead), and the thread that
  // drops the lines the output is done with.
  double runtime_cpu_seconds = 0;
  double network_cpu_seconds = 0;
  double drop_cpu_seconds = 0;
};

// Count: the counting body, which reads its captures; Template: "say $1";
// Send: a JavaScript body that reads none and sends a fixed command.
enum class Action { Count, Template, Send };

constexpr std::string_view kLastLine = "That is all for now.";

// The bytes of the corpus as the server sends it, repeated up to `lines`
// lines, then a last line the consumer waits for; built a chunk at a time.
class Wire {
 public:
  Wire(const std::vector<bench::CorpusLine>& corpus, std::size_t lines) : corpus_(corpus), lines_(lines) {}

  // The next bytes, at least `size` unless the flood ends; empty at its end.
  std::string_view next(std::size_t size) {
    chunk_.clear();
    while (chunk_.size() < size && at_ <= lines_) {
      chunk_ += at_ < lines_ ? std::string_view(corpus_[at_ % corpus_.size()].wire) : kLastLine;
      chunk_ += "\r\n";
      ++at_;
    }
    return chunk_;
  }

 private:
  const std::vector<bench::CorpusLine>& corpus_;
  std::size_t lines_;
  std::size_t at_ = 0;
  std::string chunk_;
};

using bench::kCountBody;
using bench::kShowCount;
constexpr std::string_view kSendBody = "send(\"look\")";
constexpr std::string_view kLastLinePattern = "^That is all for now\\.$";

Figures flood(const config::Home& home, session::SessionId id, const std::vector<bench::CorpusLine>& corpus,
              std::size_t line_count,
              const std::vector<std::string>& patterns, Action action, automation::SendGuarding guarding,
              std::chrono::nanoseconds per_line = {}) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  const auto port = acceptor.local_endpoint().port();

  Clock::time_point first_byte;
  std::atomic<std::size_t> allocations_at_first_byte{0};
  std::atomic<std::uint64_t> runtime_cpu_at_first_byte{0};
  std::atomic<std::uint64_t> network_cpu_at_first_byte{0};
  std::atomic<std::uint64_t> drop_cpu_at_first_byte{0};
  std::size_t commands = 0;
  std::atomic<bool> last_shown{false};
  std::thread server([&] {
    asio::ip::tcp::socket socket(io);
    acceptor.accept(socket);
    // The commands that triggers send come back while the flood goes out.
    std::thread reader([&, fd = socket.native_handle()] {
      char sink[64 * 1024];
      for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0) break;
        commands += static_cast<std::size_t>(std::count(sink, sink + n, '\n'));
      }
    });
    allocations_at_first_byte = g_allocations.load();
    runtime_cpu_at_first_byte = thread_cpu_ns("korvel-rt-");
    network_cpu_at_first_byte = thread_cpu_ns("korvel-net-");
    drop_cpu_at_first_byte = thread_cpu_ns("korvel-drop-");
    first_byte = Clock::now();
    boost::system::error_code ec;
    Wire wire(corpus, line_count);
    for (std::string_view bytes = wire.next(64 * 1024); !bytes.empty() && !ec; bytes = wire.next(64 * 1024)) {
      asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
    }
    // Hang up once the last line is shown and its commands had time to come
    // back; the session then closes the connection and the reader ends.
    while (!last_shown.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    reader.join();
  });

  bench::FloodSession session(id, home, "bench", session_engine::program_engine_factory(home, std::string(config::kDefaultApiBaseUrl),
                                                     cloud::api::CredentialSource{}),
                               guarding);
  auto& events = session.events();

  Figures out;
  bench::Fires calls;
  std::optional<session::ActionSender> actions;
  Clock::time_point last_batch;
  bool lost = false;
  while (!lost) {
    session.wait();
    while (auto tagged = events.try_receive()) {
      auto& e = tagged->event;
      if (const auto* r = e.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        auto add_trigger = [&](std::string name, std::string pattern, std::string_view body, bool script) {
          session::RuntimeAction::AddTrigger add{};
          add.definition.patterns = std::vector<std::string>{std::move(pattern)};
          add.definition.script = std::string(body);
          if (script) add.definition.language = config::ScriptLang::JS;
          add.origin = session::Origin::user();
          add.name = session::share_text(std::move(name));
          add.isolate = session::IsolateId::main();
          (void)session::post_action(*actions, std::move(add));
        };
        for (std::size_t t = 0; t < patterns.size(); ++t) {
          add_trigger(fmt::format("t{}", t), patterns[t],
                      action == Action::Count ? kCountBody : action == Action::Send ? kSendBody : "say $1",
                      action != Action::Template);
        }
        if (action == Action::Count && !patterns.empty()) {
          add_trigger("count", std::string(kLastLinePattern), kShowCount, true);
        }
        session::RuntimeAction::Connect connect{session::share_text("127.0.0.1"), session::share_texts({}),
                                                std::nullopt, port};
        (void)session::post_action(*actions, std::move(connect));
      } else if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
        std::size_t shown = 0;
        for (const auto& u : *b->updates) {
          if (u.kind != session::BufferUpdate::Append || !u.line) continue;
          ++shown;
          if (const auto told = bench::told_fires(u.line->text)) calls = *told;
          if (u.line->text == kLastLine) {
            last_batch = Clock::now();
            out.allocations = g_allocations.load() - allocations_at_first_byte.load();
            out.runtime_cpu_seconds = double(thread_cpu_ns("korvel-rt-") - runtime_cpu_at_first_byte.load()) / 1e9;
            out.network_cpu_seconds = double(thread_cpu_ns("korvel-net-") - network_cpu_at_first_byte.load()) / 1e9;
            out.drop_cpu_seconds = double(thread_cpu_ns("korvel-drop-") - drop_cpu_at_first_byte.load()) / 1e9;
            last_shown = true;
          }
          if (u.line->text == "Connection lost") lost = true;
        }
        if (shown > 0) {
          ++out.batches;
          out.lines += shown;
          if (per_line.count() > 0) std::this_thread::sleep_for(per_line * shown);
        }
      }
    }
  }
  out.seconds = std::chrono::duration<double>(last_batch - first_byte).count();
  out.lines = line_count;
  out.calls = calls;
  (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  server.join();
  out.commands = commands;
  return out;
}

// The send guard's own cost: `sends` commands of `triggers` triggers
// counted in turn, each trigger's at a pace below both bounds (the clock
// is read for each, as a session does, and moved on past it), in
// nanoseconds a command; negative when a trigger was stopped, which this
// pace must never do.
double guard_ns_a_send(std::size_t sends, std::size_t triggers) {
  automation::SendGuard guard;
  // A trigger's turn comes every `triggers` sends: a fifth of a second
  // apart, five commands a second.
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(200)) /
                    static_cast<long>(std::max<std::size_t>(triggers, 1));
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < sends; ++i) {
    const automation::Cause cause = 1 + i % triggers;
    if (guard.count(cause, Clock::now() + step * static_cast<long>(i))) return -1;
  }
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(sends);
}

}  // namespace

// With no arguments, runs 200,000 lines without triggers and with 100 and
// 1,000 triggers in both action variants (each in a new home first, then
// with the database cached), the same with 1,000 triggers whose rare ones
// share every text they require ("rare": shared), 1,000,000 lines with
// 1,000 triggers (memory
// must not grow with the flood), then 1,000,000 lines to a consumer slower
// than the server; `bench_session_flood LINES TRIGGERS
// [CONSUMER_NS_PER_LINE [template|call|send [new|cached [shared]]]]` runs that one case (for
// profiling, and for the peak memory of one flood size alone). The
// template rows, and the send rows (a JavaScript body that reads no captures
// and sends a fixed command), send a command a fire, far past what the send
// guard lets a trigger send: they run with the guard lifted (the "guard" column), and
// the guard's own cost for as many commands is a row of its own. Every
// row's fires (and captures) must be what the corpus holds: a row that
// measured something else says MISMATCH and the run fails.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A new user's home: default settings (the session log on) and a folder
  // for the server, so the log is written.
  std::vector<std::filesystem::path> homes;
  const auto new_home = [&]() -> std::optional<config::Home> {
    char tmpl[] = "/tmp/korvel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return std::nullopt;
    homes.emplace_back(tmpl);
    std::filesystem::create_directories(homes.back() / "bench" / "logs");
    return config::Home::resolve(homes.back());
  };
  const std::optional<config::Home> home = new_home();
  if (!home) return 1;
  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(200'000);

  session::SessionId id = 1;
  std::printf("%-10s %-9s %-7s %-9s %-7s %-7s %-12s %10s %10s %14s %14s %10s %10s %12s %12s %12s %12s %12s %9s %12s %12s\n",
              "lines", "triggers", "rare", "action", "guard", "home", "consumer", "seconds", "batches", "lines/batch",
              "lines/second", "fires/line", "us/line", "rt cpu us", "net cpu us", "allocs/line", "fired", "expected",
              "captures", "peak KiB", "drop cpu us");
  struct Case {
    std::size_t lines;
    std::size_t triggers;
    Action action;
    std::chrono::nanoseconds per_line;
    // A home of its own with no database compiled for these triggers yet.
    bool new_home = false;
    bench::RareTriggers rare = bench::RareTriggers::OwnTexts;
  };
  // 2 µs a line: about half a million lines a second, well below what the
  // server and the runtime manage.
  constexpr std::chrono::nanoseconds kSlow{2000};
  std::vector<Case> cases;
  if (argc >= 3) {
    const std::string_view kind = argc >= 5 ? std::string_view(argv[4]) : std::string_view();
    cases.push_back({std::strtoull(argv[1], nullptr, 10), std::strtoull(argv[2], nullptr, 10),
                     kind == "template" ? Action::Template : kind == "send" ? Action::Send : Action::Count,
                     std::chrono::nanoseconds(argc >= 4 ? std::strtoll(argv[3], nullptr, 10) : 0),
                     argc >= 6 && std::string_view(argv[5]) == "new",
                     argc >= 7 && std::string_view(argv[6]) == "shared" ? bench::RareTriggers::SharedWords
                                                                         : bench::RareTriggers::OwnTexts});
  } else {
    cases.push_back({200'000, 0, Action::Count, {}});
    for (const std::size_t triggers : {std::size_t{100}, std::size_t{1000}}) {
      cases.push_back({200'000, triggers, Action::Count, {}, true});
      cases.push_back({200'000, triggers, Action::Count, {}});
      cases.push_back({200'000, triggers, Action::Template, {}, true});
      cases.push_back({200'000, triggers, Action::Template, {}});
      cases.push_back({200'000, triggers, Action::Send, {}});
    }
    // A first session on a set whose rare triggers share every text they
    // require, against a later one.
    for (const Action action : {Action::Count, Action::Template}) {
      for (const bool fresh : {true, false}) {
        cases.push_back({200'000, 1000, action, {}, fresh, bench::RareTriggers::SharedWords});
      }
    }
    cases.push_back({1'000'000, 1000, Action::Template, {}});
    cases.push_back({1'000'000, 0, Action::Count, kSlow});
  }
  bool mismatch = false;
  std::optional<std::pair<std::size_t, std::size_t>> sent;  // commands, triggers of a template row
  for (const auto& c : cases) {
    const std::vector<std::string> patterns = bench::make_trigger_patterns(c.triggers, c.rare);
    // The compiled database as a restart finds it in the cache: its compile
    // is timed in bench_trigger_pass.
    if (!patterns.empty() && !c.new_home) {
      std::vector<std::string> session_patterns = patterns;
      if (c.action == Action::Count) session_patterns.emplace_back(kLastLinePattern);
      automation::PatternSet::build(session_patterns)->wait_ready();
    }
    std::optional<config::Home> fresh;
    if (c.new_home && !(fresh = new_home())) return 1;
    const automation::SendGuarding guarding =
        c.action != Action::Count ? automation::SendGuarding::Lifted : automation::SendGuarding::On;
    const Figures f = flood(fresh ? *fresh : *home, id++, corpus, c.lines, patterns, c.action, guarding, c.per_line);
    const bench::Fires expected = bench::expected_fires(corpus, c.lines, patterns);
    const std::size_t fired = c.action == Action::Count ? f.calls.fires : f.commands;
    // The template's commands carry their captures to the server, which
    // counts lines only; the bodies' counts tell what they read.
    const bool captures_ok = c.action != Action::Count || patterns.empty() || f.calls.read == expected.read;
    const char* captures = c.action != Action::Count || patterns.empty() ? "-" : captures_ok ? "ok" : "MISMATCH";
    if (fired != expected.fires || !captures_ok) mismatch = true;
    if (c.action == Action::Template && !sent) sent.emplace(expected.fires, c.triggers);
    const std::string consumer = c.per_line.count() > 0 ? fmt::format("{} ns/line", c.per_line.count()) : "fast";
    std::printf(
        "%-10zu %-9zu %-7s %-9s %-7s %-7s %-12s %10.3f %10zu %14.1f %14.0f %10.3f %10.3f %12.3f %12.3f %12.2f %12zu %12zu "
        "%9s %12ld %12.3f%s\n",
        f.lines, c.triggers, c.rare == bench::RareTriggers::OwnTexts ? "own" : "shared",
        c.action == Action::Count ? "call" : c.action == Action::Send ? "send" : "template",
        guarding == automation::SendGuarding::Lifted ? "lifted" : "on", c.new_home ? "new" : "cached",
        consumer.c_str(), f.seconds, f.batches, f.batches ? double(f.lines) / double(f.batches) : 0.0,
        f.seconds > 0 ? f.lines / f.seconds : 0.0, double(expected.fires) / double(f.lines),
        f.seconds * 1e6 / double(f.lines), f.runtime_cpu_seconds * 1e6 / double(f.lines),
        f.network_cpu_seconds * 1e6 / double(f.lines), double(f.allocations) / double(f.lines), fired,
        expected.fires, captures, peak_kib(), f.drop_cpu_seconds * 1e6 / double(f.lines),
        fired == expected.fires ? "" : "  MISMATCH: fired");
  }
  if (sent) {
    const auto [sends, triggers] = *sent;
    const double ns = guard_ns_a_send(sends, triggers);
    if (ns < 0) mismatch = true;
    std::printf("send guard alone: %zu commands of %zu triggers, %.1f ns a command%s\n", sends, triggers, ns,
                ns < 0 ? "  MISMATCH: a trigger was stopped below the bounds" : "");
  }
  std::uintmax_t log_bytes = 0;
  for (const std::filesystem::path& folder : homes) {
    for (const auto& entry : std::filesystem::directory_iterator(folder / "bench" / "logs")) {
      log_bytes += entry.file_size();
    }
  }
  std::printf("session logs written: %ju bytes\n", log_bytes);
  for (const std::filesystem::path& folder : homes) std::filesystem::remove_all(folder);
  if (mismatch) std::printf("FAILED: a row's fires or captures differ from the corpus's\n");
  return mismatch ? 1 : 0;
}
