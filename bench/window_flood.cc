// The main window under a flood: the real window view at 1920 by 1080 with
// 17 session panes open (six columns of stacked panes), while a local
// server writes 10^6 lines of the players' game corpus (coloured UTF-8
// lines of 20 to 200 bytes, about 79 on average, several colour runs a
// line) as fast as the socket takes them to one of the sessions, first
// with no triggers, then with 100 triggers of the shapes players write
// (about 0.9 fires a line), saved in the server's trigger file, each with
// a JavaScript body that counts its fires. Each turn of the interface loop runs as the program's
// does: it replays the waiting events within the replay budget and, once a
// frame interval has passed since the last frame, brings the window's
// widgets in line with the state and paints what changed. Prints the frame
// time (bringing the view in line and painting; the first frame apart from
// the later ones) and the whole turn at the 50th and 99th percentile, the
// lines per second that reached the pane, the interface thread's CPU time a
// line, and how far the pane's display fell behind its buffer.
//
// Then the same flood through the program itself: the Application with its
// own event loop, boot and main window, connected to the server as the
// connect dialog does. It prints the interface thread's CPU time a line,
// the paints of the session's terminal panes, and how long the loop was
// held between the turns of a 2 ms timer.
//
// The platform is offscreen unless QT_QPA_PLATFORM names another (xcb under
// scripts/with_xvfb.sh, where painting reaches a real window system).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <fmt/format.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "core/automation/pattern_set.h"
#include "core/config/edits.h"
#include "core/config/home.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "counted_fires.h"
#include "flood_server.h"
#include "game_corpus.h"
#include "theme/qt_style.h"
#include "ui/app/fonts.h"
#include "ui/app/application.h"
#include "ui/app/korvel.h"
#include "ui/app/update.h"
#include "ui/app/window_look.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/sessions/session_pump.h"
#include "ui/terminal/split_terminal_pane.h"
#include "ui/windows/korvel_window/korvel_window_view.h"
#include "ui/windows/korvel_window/pane_grid_view.h"

namespace {

using namespace korvel;
using namespace korvel::ui;
using Clock = std::chrono::steady_clock;

constexpr int kPanes = 17;
constexpr int kColumns = 6;

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  std::size_t paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// CPU time of the calling thread.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The server's trigger file with `count` triggers whose bodies count their
// fires, and their compiled pattern database as a restart finds it (the
// first session's compile is measured in bench_session_flood).
void save_triggers(const config::Home& home, std::size_t count) {
  if (count == 0) return;
  config::TriggerMap saved;
  const std::vector<std::string> patterns = ::bench::make_trigger_patterns(count);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    config::TriggerDefinition t;
    t.patterns = std::vector<std::string>{patterns[i]};
    t.script = std::string(::bench::kCountBody);
    t.language = config::ScriptLang::JS;
    // Named in the order of the patterns, so that the session's list is
    // this one, whichever order it reads the file in.
    saved.emplace(fmt::format("t{:04}", i), std::move(t));
  }
  const auto dir = home.dir();
  if (!dir) std::exit(1);
  std::filesystem::create_directories(*dir / "bench" / "triggers");
  if (!config::save_triggers(home, "bench", saved)) std::exit(1);
  automation::PatternSet::build(patterns)->wait_ready();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// Runs one task's work at once, as the blocking pool would, and applies
// the messages it yields.
void carry_out(app::Korvel& state, app::AppTask task) {
  for (auto& effect : std::move(task).take_effects()) {
    if (auto* d = std::get_if<app::AppTask::Deliver>(&effect)) carry_out(state, app::update(state, std::move(d->message)));
    if (auto* s = std::get_if<app::AppTask::Spawn>(&effect)) {
      if (auto m = s->work()) carry_out(state, app::update(state, std::move(*m)));
    }
  }
}

void open(app::Korvel& state, const char* profile, bool connect) {
  KorvelWindow& window = state.main_windows.at(1);
  carry_out(state, window.session_opener->open_session(window, {"bench", profile, connect}, state.sessions)
                       .map([](korvel_window::Message m) -> app::Message { return app::message::Main{1, std::move(m)}; }));
}

// Six columns of stacked panes, the flooding session's first.
layout::WindowLayout grid_of(const std::vector<session::SessionId>& sessions) {
  layout::WindowLayout out;
  std::size_t next = 0;
  for (int column = 0; column < kColumns; ++column) {
    const int rows = (kPanes - column + kColumns - 1) / kColumns;
    std::vector<layout::PaneRef> panes;
    for (int r = 0; r < rows && next < sessions.size(); ++r) panes.push_back({sessions[next++], 0});
    layout::LayoutNode node(panes.back());
    for (std::size_t i = panes.size() - 1; i-- > 0;) {
      const float share = 1.0F / static_cast<float>(panes.size() - i);
      node = layout::LayoutNode(layout::Axis::Horizontal, layout::LayoutNode(panes[i]), std::move(node),
                                layout::Ratio{share});
    }
    out.clusters.push_back({std::move(node), 1.0F});
  }
  return out;
}

struct Figures {
  std::size_t lines = 0;
  double seconds = 0;
  std::size_t frames = 0;
  // The first frame of the flood shapes and draws its styles' glyphs for
  // the first time (the idle panes' old output is in the default style):
  // a cost once a run, told apart from the frames after it.
  double first_frame_ms = 0;
  std::vector<double> frame_ms;
  std::vector<double> turn_ms;
  std::size_t largest_backlog = 0;
  std::size_t events = 0;  // of the flooding session, replayed
  std::size_t waits = 0;   // of the interface thread for its next events
  std::uint64_t worst_display_lag = 0;  // lines of the buffer not yet laid out after a frame
  std::size_t paints = 0;               // of the flooding pane's newest lines
  double interface_cpu_seconds = 0;     // the interface thread's, first turn to the last line
  double frame_cpu_seconds = 0;         // of which in the frames
};

Figures flood(const config::Home& home, std::size_t line_count, const std::vector<std::string>& corpus,
              std::size_t triggers) {
  korvel::bench::FloodServer server(line_count, &corpus);
  const auto port = server.port();
  (void)config::create_server(home, "bench", {"127.0.0.1", port, {}, false});
  save_triggers(home, triggers);
  (void)config::create_profile(home, "bench", "hero", {"", ""});
  (void)config::create_profile(home, "bench", "alt", {"", ""});

  app::Korvel state(home, app::CloudAccount(app::CloudAccount::Init{home}));
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), home));
  open(state, "hero", true);
  for (int i = 1; i < kPanes; ++i) open(state, "alt", false);
  std::vector<session::SessionId> ids;
  for (const auto& [id, s] : state.sessions.sessions()) ids.push_back(id);
  // The idle panes hold a screenful of old output each.
  for (std::size_t i = 1; i < ids.size(); ++i) {
    auto& buffer = *state.sessions.get_mut(ids[i])->main_buffer;
    for (int n = 0; n < 200; ++n) {
      lines::StyledLine line;
      line.text = fmt::format("An older line {} of a quiet session, with a few words in it.", n);
      line.spans.push_back({lines::kDefaultStyle, 0, line.text.size()});
      buffer.close_line();
      buffer.extend_line(lines::share(std::move(line)));
    }
  }
  KorvelWindow& window = state.main_windows.at(1);
  window.layout = grid_of(ids);
  window.menu_open = false;
  window.active_session = ids.front();
  window.rebuild_grid();

  const theme::Theme look = app::theme(state, 1);
  // Only the grid's size reaches the window: the bench drives the rest.
  korvel_window::KorvelWindowView view([&](korvel_window::Message m) {
    if (std::holds_alternative<korvel_window::GridResized>(m)) (void)window.update(std::move(m), state.sessions);
  });
  view.setPalette(theme::application_palette(look));
  view.setAutoFillBackground(true);
  view.setStyleSheet(theme::application_style_sheet(look));
  view.resize(1920, 1080);
  view.show();
  view.sync(window, state.sessions, {}, look);
  QApplication::processEvents();

  const session::SessionId id = ids.front();
  auto receiver = state.sessions.start_runtime(id);
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  receiver->set_on_ready([&] {
    std::lock_guard lock(mutex);
    woken = true;
    wake.notify_one();
  });
  auto* pane = dynamic_cast<session_pane::SessionPaneView*>(view.pane_grid()->pane_widget({id, 0}));
  TerminalPane* live = pane->main_body()->terminal()->live_pane();
  PaintCounter painted;
  live->installEventFilter(&painted);

  Figures out;
  std::deque<session::TaggedSessionEvent> backlog;
  auto& session = *state.sessions.get_mut(id);
  bool was_connected = false;
  Clock::time_point last_line;
  std::optional<double> cpu_start;
  double cpu_at_last_line = 0;
  // The frame: the view follows the state, then paints what changed; as
  // in the program, at most one a frame interval while output comes.
  Clock::time_point last_frame;
  std::uint64_t shown = 0;
  bool frame_due = false;
  double frame_cpu_at_last_line = 0;
  const auto show = [&](Clock::time_point turn) {
    const auto frame = Clock::now();
    const double frame_cpu = thread_cpu_seconds();
    view.sync(window, state.sessions, {}, look);
    QApplication::sendPostedEvents();
    const auto end = Clock::now();
    if (cpu_start) out.frame_cpu_seconds += thread_cpu_seconds() - frame_cpu;
    if (out.frames == 0) {
      out.first_frame_ms = ms(end - frame);
    } else {
      out.frame_ms.push_back(ms(end - frame));
    }
    ++out.frames;
    last_frame = end;
    frame_due = false;
    const std::uint64_t newest = session.main_buffer->newest_line();
    out.worst_display_lag = std::max(out.worst_display_lag, newest - std::min(newest, live->newest_visible()));
    if (newest != shown) {
      shown = newest;
      last_line = end;
      cpu_at_last_line = thread_cpu_seconds();
      frame_cpu_at_last_line = out.frame_cpu_seconds;
    }
    return end - turn;
  };
  while (true) {
    while (auto e = receiver->try_receive()) backlog.push_back(std::move(*e));
    out.largest_backlog = std::max(out.largest_backlog, backlog.size());
    if (backlog.empty()) {
      if (frame_due && Clock::now() - last_frame >= sessions::kFrameInterval) {
        out.turn_ms.push_back(ms(show(Clock::now())));
        continue;
      }
      if (!frame_due && was_connected && !session.connected) break;
      const auto wait = frame_due ? last_frame + sessions::kFrameInterval - Clock::now()
                                  : Clock::duration(std::chrono::milliseconds(50));
      std::unique_lock lock(mutex);
      if (!woken) ++out.waits;
      wake.wait_for(lock, wait, [&] { return woken; });
      woken = false;
      continue;
    }
    const auto turn = Clock::now();
    if (!cpu_start) cpu_start = thread_cpu_seconds();
    std::size_t taken = 0;
    while (!backlog.empty() && sessions::within_turn_budget(turn, taken)) {
      carry_out(state, app::update(state, app::message::SessionEvent{id, std::move(backlog.front().event)}));
      backlog.pop_front();
      ++out.events;
      ++taken;
    }
    frame_due = true;
    if (Clock::now() - last_frame >= sessions::kFrameInterval) {
      out.turn_ms.push_back(ms(show(turn)));
    } else {
      out.turn_ms.push_back(ms(Clock::now() - turn));
    }
    was_connected |= session.connected;
  }
  out.lines = session.main_buffer->newest_line();
  out.paints = painted.paints;
  out.interface_cpu_seconds = cpu_at_last_line - cpu_start.value_or(cpu_at_last_line);
  out.frame_cpu_seconds = frame_cpu_at_last_line;
  out.seconds = std::chrono::duration<double>(last_line - server.first_byte()).count();
  for (session::SessionId s : ids) state.sessions.shutdown_and_remove(s);
  server.join();
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  return out;
}

struct ProgramFigures {
  std::size_t lines = 0;
  double seconds = 0;
  double interface_cpu_seconds = 0;  // from the first line seen to the last
  std::size_t paints = 0;            // of the session's terminal panes
  std::vector<double> held_ms;       // between turns of the 2 ms timer, while lines came
};

ProgramFigures flood_through_program(const config::Home& home, std::size_t line_count,
                                      const std::vector<std::string>& corpus, std::size_t triggers) {
  korvel::bench::FloodServer server(line_count, &corpus);
  (void)config::create_server(home, "bench", {"127.0.0.1", server.port(), {}, false});
  save_triggers(home, triggers);
  (void)config::create_profile(home, "bench", "hero", {"", ""});
  ProgramFigures out;
  app::Application program(home);
  PaintCounter painted;
  bool asked = false;
  bool counting = false;
  bool was_connected = false;
  double cpu_start = 0;
  Clock::time_point last_turn;
  auto* poll = new QTimer(&program);
  poll->setTimerType(Qt::PreciseTimer);
  QObject::connect(poll, &QTimer::timeout, &program, [&] {
    const app::Korvel* state = program.state();
    if (state == nullptr || state->main_windows.empty()) return;
    const app::WindowId id = state->main_windows.begin()->first;
    QWidget* window = program.window_widget(id);
    if (window == nullptr || !window->isVisible()) return;
    if (!asked) {
      program.post(app::message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{"bench", "hero"}}});
      asked = true;
      return;
    }
    const auto* session = state->sessions.sessions().empty() ? nullptr : &state->sessions.sessions().begin()->second;
    if (session == nullptr) return;
    const auto now = Clock::now();
    if (!counting && session->main_buffer->newest_line() > 0) {
      counting = true;
      cpu_start = thread_cpu_seconds();
      // TerminalPane has no meta-object of its own for findChildren to tell it by.
      for (QWidget* w : window->findChildren<QWidget*>()) {
        if (dynamic_cast<TerminalPane*>(w) != nullptr) w->installEventFilter(&painted);
      }
    } else if (counting) {
      out.held_ms.push_back(ms(now - last_turn));
    }
    last_turn = now;
    was_connected |= session->connected;
    if (counting && was_connected && !session->connected) {
      out.interface_cpu_seconds = thread_cpu_seconds() - cpu_start;
      out.lines = session->main_buffer->newest_line();
      out.seconds = std::chrono::duration<double>(now - server.first_byte()).count();
      poll->stop();
      program.close_all_windows();
    }
  });
  poll->start(2);
  (void)program.exec();
  out.paints = painted.paints;
  server.join();
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  (void)app::register_embedded_fonts();
  app::apply_default_font();
  // The line count, optionally "grid" or "program" for one of the two, and
  // a trigger count for one run of each instead of one without triggers and
  // one with 100.
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<std::size_t> trigger_counts{0, 100};
  if (argc > 3) trigger_counts = {std::strtoull(argv[3], nullptr, 10)};
  const auto row = [](const char* name, const std::vector<double>& v) {
    std::printf("%-14s %10.2f %10.2f %10.2f\n", name, percentile(v, 0.5), percentile(v, 0.99),
                v.empty() ? 0.0 : *std::ranges::max_element(v));
  };
  const auto per_line = [](double seconds, std::size_t count) {
    return count > 0 ? seconds * 1e6 / static_cast<double>(count) : 0.0;
  };
  std::vector<std::string> corpus;
  std::size_t text_bytes = 0;
  std::size_t wire_bytes = 0;
  std::size_t runs = 0;
  for (auto& line : ::bench::make_player_corpus(200'000)) {
    text_bytes += line.text.size();
    wire_bytes += line.wire.size();
    runs += static_cast<std::size_t>(std::ranges::count(line.wire, '\x1b'));
    corpus.push_back(std::move(line.wire));
  }
  std::printf("corpus: %.1f bytes of text a line, %.1f bytes sent, %.2f colour sequences\n",
              double(text_bytes) / double(corpus.size()), double(wire_bytes) / double(corpus.size()),
              double(runs) / double(corpus.size()));
  for (const std::size_t triggers : trigger_counts) {
    if (only == "program") break;
    char tmpl[] = "/tmp/korvel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    const Figures f = flood(config::Home::resolve(std::filesystem::path(tmpl)), lines, corpus, triggers);
    std::filesystem::remove_all(tmpl);
    std::printf("\nwindow 1920x1080, %d panes, %zu lines sent, %zu script triggers\n", kPanes, lines, triggers);
    std::printf("%-14s %10s %10s %10s\n", "", "p50 (ms)", "p99 (ms)", "max (ms)");
    std::printf("%-14s %10.2f\n", "first frame", f.first_frame_ms);
    row("later frames", f.frame_ms);
    row("whole turn", f.turn_ms);
    std::printf("frames: %zu; lines shown: %zu in %.3f s = %.0f lines/second\n", f.frames, f.lines, f.seconds,
                f.seconds > 0 ? static_cast<double>(f.lines) / f.seconds : 0.0);
    std::printf("interface thread: %.3f s of CPU = %.3f us a line\n", f.interface_cpu_seconds,
                per_line(f.interface_cpu_seconds, f.lines));
    // Frames come at most one a frame interval, however many lines each
    // shows: the rest is what the lines themselves cost.
    std::printf("  in frames: %.3f us a line (%.2f ms a frame); the rest: %.3f us a line\n",
                per_line(f.frame_cpu_seconds, f.lines),
                f.frames > 0 ? f.frame_cpu_seconds * 1e3 / static_cast<double>(f.frames) : 0.0,
                per_line(f.interface_cpu_seconds - f.frame_cpu_seconds, f.lines));
    std::printf("paints of the flooding pane: %zu; largest backlog of events: %zu; worst display lag after a "
                "frame: %llu lines\n",
                f.paints, f.largest_backlog, static_cast<unsigned long long>(f.worst_display_lag));
    std::printf("events replayed: %zu (%.0f lines each); waits for events: %zu\n", f.events,
                f.events > 0 ? static_cast<double>(f.lines) / static_cast<double>(f.events) : 0.0, f.waits);
  }
  for (const std::size_t triggers : trigger_counts) {
    if (only == "grid") break;
    char tmpl[] = "/tmp/korvel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 1;
    const ProgramFigures p =
        flood_through_program(config::Home::resolve(std::filesystem::path(tmpl)), lines, corpus, triggers);
    std::filesystem::remove_all(tmpl);
    std::printf("\nthe program's own loop, its default window, %zu lines sent, %zu script triggers\n", lines,
                triggers);
    std::printf("%-14s %10s %10s %10s\n", "", "p50 (ms)", "p99 (ms)", "max (ms)");
    row("loop held", p.held_ms);
    std::printf("lines shown: %zu in %.3f s = %.0f lines/second; paints of its terminal panes: %zu\n", p.lines, p.seconds,
                p.seconds > 0 ? static_cast<double>(p.lines) / p.seconds : 0.0, p.paints);
    std::printf("interface thread: %.3f s of CPU = %.3f us a line\n", p.interface_cpu_seconds,
                per_line(p.interface_cpu_seconds, p.lines));
  }
  return 0;
}
