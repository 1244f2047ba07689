// A flood of coloured lines through a whole session: a local server writes
// the lines as fast as the socket takes them, and a consumer of the session
// event queue counts what arrives. Prints lines per second from the first
// byte to the last buffer-update batch, batches and lines per batch, and the
// process's peak memory, without and with 100 triggers that never match.
// With a slow consumer (it spends a set time per line it receives, as a
// busy interface would) the session must hold the server back: peak memory
// then stays the same whatever the size of the flood.

#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "core/config/home.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"

namespace {

namespace asio = boost::asio;
using namespace korvel;
using Clock = std::chrono::steady_clock;

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Figures {
  double seconds = 0;
  std::size_t batches = 0;
  std::size_t lines = 0;
};

Figures flood(const config::Home& home, session::SessionId id, std::size_t line_count, int triggers,
              std::chrono::nanoseconds per_line = {}) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  const auto port = acceptor.local_endpoint().port();

  Clock::time_point first_byte;
  std::thread server([&] {
    asio::ip::tcp::socket socket(io);
    acceptor.accept(socket);
    fmt::memory_buffer chunk;  // formatted in place: the server must outpace the client
    first_byte = Clock::now();
    for (std::size_t i = 0; i < line_count; ++i) {
      fmt::format_to(std::back_inserter(chunk), "\x1b[1;3{}mYou hit the goblin for {} damage.\x1b[0m Room {}\r\n",
                     i % 7 + 1, i % 97, i);
      if (chunk.size() >= 64 * 1024 || i + 1 == line_count) {
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(chunk.data(), chunk.size()), ec);
        if (ec) break;
        chunk.clear();
      }
    }
    boost::system::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    char sink[256];
    while (socket.read_some(asio::buffer(sink), ignored) > 0) {
    }
  });

  auto params = std::make_shared<const session::SessionParams>(session::SessionParams{
      .id = id,
      .home = home,
      .server = std::make_shared<const std::string>("bench"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>(""),
      .widget_reset = {},
  });
  session::EventReceiver events = session::spawn(params);

  std::mutex mutex;
  std::condition_variable ready;
  bool woken = false;
  events.set_on_ready([&] {
    std::lock_guard lock(mutex);
    woken = true;
    ready.notify_one();
  });

  Figures out;
  std::optional<runtime::ActionSender> actions;
  Clock::time_point last_batch;
  bool lost = false;
  while (!lost) {
    {
      std::unique_lock lock(mutex);
      ready.wait_for(lock, std::chrono::milliseconds(100), [&] { return woken; });
      woken = false;
    }
    while (auto tagged = events.try_receive()) {
      auto& e = tagged->event;
      if (const auto* r = e.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        for (int t = 0; t < triggers; ++t) {
          runtime::RuntimeAction::AddTrigger add{};
          add.definition.patterns = std::vector<std::string>{fmt::format("^The monster{} (\\w+) flees (\\d+)$", t)};
          add.origin = runtime::Origin::user();
          add.name = runtime::share_text(fmt::format("t{}", t));
          add.isolate = runtime::IsolateId::main();
          (void)runtime::post_action(*actions, std::move(add));
        }
        runtime::RuntimeAction::Connect connect{runtime::share_text("127.0.0.1"), runtime::share_texts({}),
                                                std::nullopt, port};
        (void)runtime::post_action(*actions, std::move(connect));
      } else if (const auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
        std::size_t game = 0;
        for (const auto& u : *b->updates) {
          if (u.kind == session::BufferUpdate::Append && u.line && u.line->text.starts_with("You hit")) ++game;
          if (u.kind == session::BufferUpdate::Append && u.line && u.line->text == "Connection lost") lost = true;
        }
        if (game > 0) {
          ++out.batches;
          out.lines += game;
          if (per_line.count() > 0) std::this_thread::sleep_for(per_line * game);
          last_batch = Clock::now();
        }
      }
    }
  }
  out.seconds = std::chrono::duration<double>(last_batch - first_byte).count();
  (void)runtime::post_action(*actions, runtime::RuntimeAction::Shutdown{});
  for (auto& t : session::registry::take_runtime_threads()) t.join();
  server.join();
  return out;
}

}  // namespace

// With no arguments, runs 200,000 and 1,000,000 lines with 0 and 100
// triggers, then 1,000,000 lines to a consumer slower than the server;
// `bench_session_flood LINES TRIGGERS [CONSUMER_NS_PER_LINE]` runs that one
// case (for profiling, and for the peak memory of one flood size alone).
int main(int argc, char** argv) {
  // An empty home: default settings, no session log.
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const auto home = config::Home::resolve(std::filesystem::path(tmpl));

  session::SessionId id = 1;
  std::printf("%-10s %-9s %-12s %12s %10s %14s %14s %12s\n", "lines", "triggers", "consumer", "seconds", "batches",
              "lines/batch", "lines/second", "peak KiB");
  struct Case {
    std::size_t lines;
    int triggers;
    std::chrono::nanoseconds per_line;
  };
  // 2 µs a line: about half a million lines a second, well below what the
  // server and the runtime manage.
  constexpr std::chrono::nanoseconds kSlow{2000};
  std::vector<Case> cases;
  if (argc == 3 || argc == 4) {
    cases.push_back({std::strtoull(argv[1], nullptr, 10), std::atoi(argv[2]),
                     std::chrono::nanoseconds(argc == 4 ? std::strtoll(argv[3], nullptr, 10) : 0)});
  } else {
    for (const std::size_t lines : {std::size_t{200'000}, std::size_t{1'000'000}}) {
      for (const int triggers : {0, 100}) cases.push_back({lines, triggers, {}});
    }
    cases.push_back({1'000'000, 0, kSlow});
  }
  for (const auto& c : cases) {
    const Figures f = flood(home, id++, c.lines, c.triggers, c.per_line);
    const std::string consumer = c.per_line.count() > 0 ? fmt::format("{} ns/line", c.per_line.count()) : "fast";
    std::printf("%-10zu %-9d %-12s %12.3f %10zu %14.1f %14.0f %12ld\n", f.lines, c.triggers, consumer.c_str(),
                f.seconds, f.batches, f.batches ? double(f.lines) / double(f.batches) : 0.0,
                f.seconds > 0 ? f.lines / f.seconds : 0.0, peak_kib());
  }
  std::filesystem::remove_all(tmpl);
  return 0;
}
