// A server's output through the whole program: the real application and
// its main window, connected to a loopback server whose lines come in many
// reads at once and then after a quiet spell. The window shows output at
// most once a frame interval; what arrives between two showings must still
// reach the pane, whole and in order, with no later event to carry it.

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/terminal/split_terminal_pane.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;

using ApplicationOutputTest = korvel::test::TempHome;

constexpr int kBursts = 20;
constexpr int kLinesPerBurst = 150;

// The server's lines the buffer holds, in its order.
std::vector<std::string> server_lines(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& held : buffer.lines()) {
    const std::string_view text = held.line.text();
    if (text.starts_with("line ") || text == "after the quiet") out.emplace_back(text);
  }
  return out;
}

// The session's main pane as the window draws it: the live part of its
// split terminal.
TerminalPane* live_pane(QWidget& window) {
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (auto* split = dynamic_cast<SplitTerminalPane*>(w); split != nullptr && split->isVisible()) {
      return split->live_pane();
    }
  }
  return nullptr;
}

TEST_F(ApplicationOutputTest, OutputFromManyQuickReadsAndALoneLineAfterAQuietSpellAreShownWholeAndInOrder) {
  korvel::test::qt_app();
  std::vector<Step> script;
  std::vector<std::string> expected;
  for (int burst = 0; burst < kBursts; ++burst) {
    std::string bytes;
    for (int i = 0; i < kLinesPerBurst; ++i) {
      expected.push_back(fmt::format("line {}", burst * kLinesPerBurst + i));
      bytes += "\x1b[1;3" + std::to_string(i % 7 + 1) + "m" + expected.back() + "\x1b[0m\r\n";
    }
    script.push_back(Step::send(std::move(bytes)));
  }
  script.push_back(Step::pause(300));
  script.push_back(Step::send("after the quiet\r\n"));
  script.push_back(Step::await_client_close());
  ServerThread server(std::move(script));
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));

  Application app(korvel_home());
  bool asked = false;
  bool burst_shown = false;
  bool last_shown = false;
  std::vector<std::string> held_after_bursts;
  std::vector<std::string> held_at_end;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&] {
    const Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    const WindowId id = state->main_windows.begin()->first;
    QWidget* window = app.window_widget(id);
    if (window == nullptr || !window->isVisible()) return;
    if (!asked) {
      app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
      asked = true;
    }
    const auto* session = state->sessions.get(0);
    TerminalPane* pane = live_pane(*window);
    const bool timed_out = std::chrono::steady_clock::now() > deadline;
    if (session != nullptr && pane != nullptr) {
      const TerminalBuffer& buffer = *session->main_buffer;
      const std::vector<std::string> held = server_lines(buffer);
      const bool pane_current = pane->newest_visible() == buffer.newest_line();
      // The bursts are in and the server is quiet: only the window's own
      // pending showing can bring the pane up to them.
      if (!burst_shown && held.size() == expected.size() && pane_current) {
        burst_shown = true;
        held_after_bursts = held;
      }
      if (burst_shown && held.size() == expected.size() + 1 && pane_current) {
        last_shown = true;
        held_at_end = held;
      }
    }
    if (last_shown || timed_out) {
      poll->stop();
      app.close_all_windows();
    }
  });
  poll->start(5);
  EXPECT_EQ(app.exec(), 0);
  EXPECT_TRUE(burst_shown) << "the pane never showed the last of the bursts";
  EXPECT_TRUE(last_shown) << "the pane never showed the line after the quiet spell";
  EXPECT_EQ(held_after_bursts, expected);
  expected.push_back("after the quiet");
  EXPECT_EQ(held_at_end, expected);
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
