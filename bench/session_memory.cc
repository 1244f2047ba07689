// Memory over sessions that open, take a flood and close, in turn, through
// the program itself: the Application with its own event loop, boot and main
// window; each round connects a session as the connect dialog does, a local
// server writes the generated game corpus to it (coloured UTF-8 lines of 20
// to 200 bytes) and closes, and the user closes the session. The default
// settings hold 100,000 lines of scrollback.
//
// Prints the process's resident size before each session opened, once its
// flood was in and after it closed, the growth over each round, and how far
// each close came back to the size before that session opened (the program
// should give back what a session held: within 10 %) and to the close of
// the second round (nothing should pile up: within 5 %).
//
// Arguments: the lines of each flood (default 500,000) and the rounds
// (default 10). The platform is offscreen unless QT_QPA_PLATFORM names
// another.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "core/config/edits.h"
#include "core/config/home.h"
#include "core/process/heap_policy.h"
#include "core/runtime/registry.h"
#include "flood_server.h"
#include "script/js_runtime/v8_platform.h"
#include "game_corpus.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"
#include "ui/app/korvel.h"
#include "ui/sessions/managed_session.h"
#include "ui/terminal/terminal_buffer.h"
#include "ui/windows/korvel_window/korvel_window.h"

namespace korvel::ui {
namespace {

using Clock = std::chrono::steady_clock;

// Resident memory in MB: all of it, and the anonymous part (the heap, the
// engine's heaps, stacks), without the pages of the program's and its
// libraries' files that first use brought in.
struct Resident {
  double total = 0;
  double anonymous = 0;
  double heap = 0;  // what the allocator has handed out and not had back
};

Resident resident_mb() {
  std::ifstream status("/proc/self/status");
  Resident r;
  std::string line;
  while (std::getline(status, line)) {
    const auto kb = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0; };
    if (line.starts_with("VmRSS:")) r.total = kb();
    if (line.starts_with("RssAnon:")) r.anonymous = kb();
  }
  const struct mallinfo2 mi = ::mallinfo2();
  r.heap = static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
  return r;
}

struct Round {
  Resident before;
  Resident flooded;
  Resident closed;
  std::size_t lines = 0;
};

std::vector<Round> run(const config::Home& home, std::size_t lines, int rounds,
                       const std::vector<std::string>& corpus) {
  std::vector<Round> out;
  app::Application program(home);
  enum class Step { Open, Flooding, Closing, Settling };
  Step step = Step::Open;
  std::unique_ptr<korvel::bench::FloodServer> server;
  std::optional<session::SessionId> open_session;
  bool was_connected = false;
  Clock::time_point settle_from;
  auto* poll = new QTimer(&program);
  QObject::connect(poll, &QTimer::timeout, &program, [&] {
    const app::Korvel* state = program.state();
    if (state == nullptr || state->main_windows.empty()) return;
    const app::WindowId id = state->main_windows.begin()->first;
    QWidget* window = program.window_widget(id);
    if (window == nullptr || !window->isVisible()) return;
    switch (step) {
      case Step::Open: {
        if (static_cast<int>(out.size()) == rounds) {
          poll->stop();
          program.close_all_windows();
          return;
        }
        out.push_back({resident_mb(), {}, {}, 0});
        server = std::make_unique<korvel::bench::FloodServer>(lines, &corpus);
        const std::string name = fmt::format("bench{}", out.size());
        (void)config::create_server(home, name, {"127.0.0.1", server->port(), {}, false});
        (void)config::create_profile(home, name, "hero", {"", ""});
        program.post(app::message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{name, "hero"}}});
        was_connected = false;
        step = Step::Flooding;
        return;
      }
      case Step::Flooding: {
        if (state->sessions.sessions().empty()) return;
        const auto& [sid, session] = *state->sessions.sessions().begin();
        was_connected |= session.connected || session.ever_connected;
        if (!was_connected || session.connected) return;
        out.back().flooded = resident_mb();
        out.back().lines = session.main_buffer->newest_line();
        open_session = sid;
        program.post(app::message::Main{id, korvel_window::Session{sessions::Close{}, sid}});
        step = Step::Closing;
        return;
      }
      case Step::Closing: {
        if (!state->sessions.sessions().empty()) return;
        for (auto& t : runtime::registry::take_runtime_threads()) t.join();
        server->join();
        server.reset();
        settle_from = Clock::now();
        step = Step::Settling;
        return;
      }
      case Step::Settling:
        // The pane's widgets go with the next turns of the loop.
        if (Clock::now() - settle_from < std::chrono::milliseconds(500)) return;
        out.back().closed = resident_mb();
        step = Step::Open;
        return;
    }
  });
  poll->start(5);
  (void)program.exec();
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  return out;
}

}  // namespace
}  // namespace korvel::ui

int main(int argc, char** argv) {
  using namespace korvel;
  // As the program starts: its heap policy before any thread, the engine's
  // process-wide platform next.
  process::set_heap_policy();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  script::js_runtime::ensure_v8_platform();
  QApplication qt(argc, argv);
  (void)ui::app::register_embedded_fonts();
  ui::app::apply_default_font();
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  std::vector<std::string> corpus;
  for (auto& line : ::bench::make_corpus(200'000)) corpus.push_back(std::move(line.wire));

  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const auto figures = ui::run(config::Home::resolve(std::filesystem::path(tmpl)), lines, rounds, corpus);
  std::filesystem::remove_all(tmpl);

  std::printf("%zu lines a flood, %d rounds; resident size in MB (in brackets: anonymous memory, and the heap the "
              "allocator has handed out)\n",
              lines, rounds);
  std::printf("%-6s %22s %22s %22s %12s %14s %10s\n", "round", "before", "flooded", "closed", "lines shown",
              "closed/before", "growth");
  const auto cell = [](const ui::Resident& r) {
    return fmt::format("{:.1f} ({:.1f}, {:.1f})", r.total, r.anonymous, r.heap);
  };
  bool within = true;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const auto& r = figures[i];
    const double ratio = r.before.total > 0 ? r.closed.total / r.before.total : 0;
    // The first session also brings in the engine's and the toolkit's code
    // and one-time tables; the rounds after it show what a session keeps.
    if (i > 0) within = within && ratio <= 1.10;
    std::printf("%-6zu %22s %22s %22s %12zu %+13.1f %% %+7.2f MB\n", i + 1, cell(r.before).c_str(),
                cell(r.flooded).c_str(), cell(r.closed).c_str(), r.lines, (ratio - 1.0) * 100.0,
                r.closed.total - r.before.total);
  }
  if (figures.size() > 1) {
    // From the second round on, the closed sessions should leave nothing
    // behind: each close stays within 5 % of the second one.
    const double second = figures[1].closed.total;
    double worst = 0;
    for (std::size_t i = 1; i < figures.size(); ++i) worst = std::max(worst, figures[i].closed.total / second - 1.0);
    std::printf("from the first close to the last: %.1f -> %.1f MB (%+.1f %%), %+.2f MB a round after the second\n",
                figures[1].before.total, figures.back().closed.total,
                (figures.back().closed.total / figures[1].before.total - 1.0) * 100.0,
                figures.size() > 2 ? (figures.back().closed.total - second) / static_cast<double>(figures.size() - 2)
                                   : 0.0);
    std::printf("every later close within 5 %% of the second round's: %s (at most %+.1f %%)\n",
                worst <= 0.05 ? "yes" : "no", worst * 100.0);
  }
  std::printf("every later close within 10 %% of the size before its session opened: %s\n", within ? "yes" : "no");
  return 0;
}
