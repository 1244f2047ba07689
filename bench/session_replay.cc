// Replay under flood: a local server writes 10^6 coloured lines as fast as
// the socket takes them to a session opened through the application model
// (the opener, the store, the session's update), and a user-interface loop
// that runs as the program's does: each turn takes the session's waiting
// events within the same time budget and replays their buffer updates into
// the pane buffers. Prints the lines per second that reach the main
// buffer, the largest backlog of events waiting for the interface, and the
// longest turn (the worst stall of the interface thread).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "core/config/edits.h"
#include "core/config/home.h"
#include "core/runtime/registry.h"
#include "flood_server.h"
#include "ui/app/korvel.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"
#include "ui/sessions/session_pump.h"

namespace {

using namespace korvel;
using namespace korvel::ui;
using Clock = std::chrono::steady_clock;

struct Figures {
  std::size_t lines = 0;
  double seconds = 0;
  std::size_t largest_backlog = 0;
  double worst_turn_ms = 0;
};

// A task's messages are applied in the same turn, its blocking work (the
// session's files) run here as the blocking pool would run it.
void carry_out(app::Korvel& state, app::AppTask task) {
  for (auto& effect : std::move(task).take_effects()) {
    if (auto* d = std::get_if<app::AppTask::Deliver>(&effect)) {
      carry_out(state, app::update(state, std::move(d->message)));
    } else if (auto* s = std::get_if<app::AppTask::Spawn>(&effect)) {
      if (auto m = s->work()) carry_out(state, app::update(state, std::move(*m)));
    }
  }
}

Figures flood(const config::Home& home, std::size_t line_count) {
  bench::FloodServer server(line_count);
  const auto port = server.port();
  (void)config::create_server(home, "bench", {"127.0.0.1", port, {}, false});
  (void)config::create_profile(home, "bench", "hero", {"", ""});

  app::Korvel state(home, app::CloudAccount(app::CloudAccount::Init{home}));
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), home));
  KorvelWindow& window = state.main_windows.at(1);
  // Opening: the file work runs here, as the blocking pool would run it.
  auto opening = window.session_opener->open_session(window, {"bench", "hero", true}, state.sessions);
  for (auto& effect : std::move(opening).take_effects()) {
    if (auto* spawn = std::get_if<window_kit::Task<korvel_window::Message>::Spawn>(&effect)) {
      if (auto m = spawn->work()) (void)app::update(state, app::message::Main{1, std::move(*m)});
    }
  }
  const session::SessionId id = state.sessions.sessions().begin()->first;
  auto receiver = state.sessions.start_runtime(id);

  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  receiver->set_on_ready([&] {
    std::lock_guard lock(mutex);
    woken = true;
    wake.notify_one();
  });

  Figures out;
  std::deque<session::TaggedSessionEvent> backlog;
  std::vector<app::AppTask> tasks;
  auto& session = *state.sessions.get_mut(id);
  bool was_connected = false;
  Clock::time_point last_line;
  while (true) {
    while (auto e = receiver->try_receive()) backlog.push_back(std::move(*e));
    out.largest_backlog = std::max(out.largest_backlog, backlog.size());
    if (backlog.empty()) {
      if (was_connected && !session.connected) break;
      std::unique_lock lock(mutex);
      wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken; });
      woken = false;
      continue;
    }
    const auto turn = Clock::now();
    const std::uint64_t before = session.main_buffer->newest_line();
    std::size_t taken = 0;
    while (!backlog.empty() && sessions::within_turn_budget(turn, taken)) {
      carry_out(state, app::update(state, app::message::SessionEvent{id, std::move(backlog.front().event)}));
      backlog.pop_front();
      ++taken;
    }
    const auto end = Clock::now();
    out.worst_turn_ms = std::max(out.worst_turn_ms, std::chrono::duration<double, std::milli>(end - turn).count());
    if (session.main_buffer->newest_line() != before) last_line = end;
    was_connected |= session.connected;
  }
  out.lines = session.main_buffer->newest_line();
  out.seconds = std::chrono::duration<double>(last_line - server.first_byte()).count();
  state.sessions.shutdown_and_remove(id);
  server.join();
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const auto home = config::Home::resolve(std::filesystem::path(tmpl));
  const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const Figures f = flood(home, lines);
  std::printf("%-12s %12s %14s %16s %16s\n", "lines sent", "seconds", "lines/second", "largest backlog",
              "worst turn (ms)");
  std::printf("%-12zu %12.3f %14.0f %16zu %16.2f\n", lines, f.seconds, f.seconds > 0 ? f.lines / f.seconds : 0.0,
              f.largest_backlog, f.worst_turn_ms);
  std::printf("lines in the main buffer's history: %zu\n", f.lines);
  std::filesystem::remove_all(tmpl);
  return 0;
}
