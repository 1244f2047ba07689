// The real application and its main windows on the offscreen platform, with
// sessions in them: a live session against a telnet server on loopback,
// panes split and moved between windows by their title bars, and windows
// closed with sessions in them.

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/app_event_loop.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/widget_probes.h"
#include "ui/app/application.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"
#include "ui/terminal/split_terminal_pane.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
using korvel::test::shown;

// Limits a whole run of steps, and separately the wait for each runtime thread.
constexpr auto kPatience = std::chrono::seconds(20);

// Steps run one per turn of the event loop, so each sees what the previous
// one set off; a step that reports false is tried again at the next turn.
class Steps {
 public:
  using Step = std::function<bool()>;
  // Keeps only a reference to the application, which has to outlive the run.
  Steps(Application& app, std::vector<Step> steps) : app_(app), steps_(std::move(steps)) {}

  // Hands the event loop a condition that also does the work: each time it is asked it tries the
  // current step, and it is met once none is left. A list that stalls ends with the time limit
  // instead, leaving done() short of size().
  int exec() {
    return korvel::test::run_app_until(
        app_,
        [this](const Korvel&) {
          // A step that returns false is run again from its start, so it should check what it
          // waits for before it does anything that must happen once.
          if (next_ < steps_.size() && steps_[next_]()) ++next_;
          return next_ == steps_.size();
        },
        kPatience);
  }
  // After a stalled run this is the zero-based index of the step that never succeeded: 3 means
  // that the fourth one hung.
  [[nodiscard]] std::size_t done() const { return next_; }
  [[nodiscard]] std::size_t size() const { return steps_.size(); }

 private:
  Application& app_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

// Takes the threads out of the registry and joins them one by one. A plain join has no time limit,
// so it runs in a task of its own whose future can be waited on for a limited time.
void join_runtime_threads() {
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "a session runtime thread did not end";
  }
}

// Matches within a single line, and counts a last line that has no line end yet, such as a prompt.
bool buffer_shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// Screen coordinates make widgets comparable whatever their parents or windows are. QRect's
// right() and bottom() are the last pixel inside: a widget 300 wide at x 100 has right() 399, so
// neighbours that touch still compare as strictly less.
QRect on_screen(QWidget* w) { return {w->mapToGlobal(QPoint(0, 0)), w->size()}; }

// Tests write their server and profile files first and then create the application. From there
// they drive it by posted messages and simulated mouse and keys, and look both at the
// application's state and at the widgets on show.
class SessionWindowTest : public config::test::MemoryStoreHome {
 protected:
  void SetUp() override {
    config::test::MemoryStoreHome::SetUp();
    korvel::test::qt_app();
  }
  // The application goes first, while the home directory and the credential store it works with
  // are still in place.
  void TearDown() override {
    app.reset();
    config::test::MemoryStoreHome::TearDown();
  }

  // Takes the first key of the window map, so at least one main window must be open.
  WindowId first_window() const { return app->state()->main_windows.begin()->first; }
  QWidget* window(WindowId id) const { return app->window_widget(id); }
  void to_window(WindowId id, korvel_window::Message m) { app->post(message::Main{id, std::move(m)}); }
  // Makes a step that only posts the request and succeeds at once; the session and its pane appear
  // in later turns, so the steps after it have to wait for them. The profile name is kept as a
  // bare pointer until the step runs, which suits string literals.
  Steps::Step open(const char* profile, bool online) {
    return [this, profile, online] {
      connect::Event event = online ? connect::Event{connect::event::Connect{"mud", profile}}
                                    : connect::Event{connect::event::OpenOffline{"mud", profile}};
      to_window(first_window(), korvel_window::ConnectEvent{event});
      return true;
    };
  }
  // Null once the session is gone, which lets a step wait for its closing. Look it up again in
  // each step and do not keep the pointer across turns.
  const sessions::ManagedSession* session(session::SessionId id) const {
    const auto& all = app->state()->sessions.sessions();
    auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
  }
  // The pane's view in whichever window shows it.
  session_pane::SessionPaneView* pane(session::SessionId id, std::uint32_t key = 0) const {
    // The widget is found by a name built from the session id and the pane key, so session 0 with
    // key 0 is "pane-0-0". All windows are searched, because a pane may have been moved since the
    // last step.
    for (const auto& [wid, w] : app->state()->main_windows) {
      if (auto* v = shown<session_pane::SessionPaneView>(window(wid), QStringLiteral("pane-%1-%2").arg(id).arg(key))) {
        return v;
      }
    }
    return nullptr;
  }
  // Answers from the layout in the application's state, not from the widgets, so the two can be
  // checked against each other after a move. It looks for the session's pane with key 0.
  std::optional<WindowId> window_of(session::SessionId id) const {
    for (const auto& [wid, w] : app->state()->main_windows) {
      if (w.layout.clusters.empty()) continue;
      for (const auto& c : w.layout.clusters) {
        if (c.node.contains({id, 0})) return wid;
      }
    }
    return std::nullopt;
  }

  // Empty until a test calls emplace, so that the configuration files exist before the application
  // starts.
  std::optional<Application> app;
};

TEST_F(SessionWindowTest, ALiveSessionShowsItsOutputTakesCommandsAndEndsWithItsWindow) {
  // The prompt is sent without a line end, as games do. The script then waits for six bytes,
  // "look" plus carriage return and line feed, before it answers, so the road line can only appear
  // if the command was sent.
  ServerThread server({Step::send("\x1b[31mRed\x1b[0m dragon\r\nHP 10> "), Step::receive(6),
                       Step::send("You see a road.\r\n"), Step::await_client_close()});
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  app.emplace(korvel_home());
  // Filled in by one step and used by the next, so it lives outside the list and the steps capture
  // it by reference.
  hotkeys::HotkeyMatchingInput* input = nullptr;
  Steps run(*app, {
                    open("hero", true),
                    // The pane shows the session's output, and its command line
                    // holds the focus.
                    [&] {
                      const auto* s = session(0);
                      auto* view = pane(0);
                      // Session, pane and output each turn up in their own time; until all three
                      // are there the step just asks to be tried again.
                      if (s == nullptr || view == nullptr || !buffer_shows(*s->main_buffer, "HP 10> ")) return false;
                      input = shown<hotkeys::HotkeyMatchingInput>(view, "session-input-0");
                      // The text being in the buffer is not enough: the live pane must also have
                      // reached the newest line.
                      auto* live = view->main_body()->terminal()->live_pane();
                      return input != nullptr && input->window()->focusWidget() == input &&
                             live->newest_visible() == s->main_buffer->newest_line();
                    },
                    [&] {
                      // Typed through the widget like a user's keys, so this exercises the input
                      // line and not just the sending of a command.
                      QTest::keyClicks(input, "look");
                      QTest::keyClick(input, Qt::Key_Return);
                      return true;
                    },
                    [&] { return buffer_shows(*session(0)->main_buffer, "You see a road."); },
                    // The menu stayed open through the connect: the title bar
                    // shows who is connected.
                    [&] {
                      auto* view = pane(0);
                      auto* title = view == nullptr ? nullptr : shown<QLabel>(view, "pane-title");
                      auto* connection = view == nullptr ? nullptr : shown<QPushButton>(view, "pane-connection");
                      return title != nullptr && title->text() == QStringLiteral("hero (mud)") &&
                             connection != nullptr && connection->text() == QStringLiteral("Disconnect");
                    },
                });
  EXPECT_EQ(run.exec(), 0);
  EXPECT_EQ(run.done(), run.size()) << "the run stalled at that step";
  // An exact match, so nothing else may have been sent to the server, before or after the command.
  EXPECT_EQ(server.received(), "look\r\n");
  EXPECT_TRUE(app->state()->sessions.sessions().empty()) << "closing the window closed its session";
  join_runtime_threads();
}

TEST_F(SessionWindowTest, PanesSplitAndMoveBetweenWindowsByTheirTitleBars) {
  // Both sessions are opened offline, so nothing needs to listen on this port.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "scout", {"", ""}));
  app.emplace(korvel_home());
  std::optional<WindowId> second;
  // Set by each title-bar press and used by the moves and the release that follow it.
  QWidget* overlay = nullptr;
  // Builds a step that presses the left button in the middle of the title bar, 4 pixels from its
  // top, and succeeds when the drop overlay is up. From then on the mouse events go to the
  // overlay, not to the title bar. The id is captured by value because the step runs long after
  // this call has returned.
  auto drag_title_bar = [&](session::SessionId id) {
    return [&, id] {
      auto* view = pane(id);
      if (view == nullptr || view->title_bar() == nullptr) return false;
      QTest::mousePress(view->title_bar(), Qt::LeftButton, {}, QPoint(view->title_bar()->width() / 2, 4));
      overlay = shown(view->window(), "pane-drop-overlay");
      return overlay != nullptr;
    };
  };
  // Moves the grabbed mouse to a point of the screen, a little at a time.
  auto move_to = [&](std::function<QPoint()> target) {
    // The target is a function and is called when the step runs, since the panes' positions are
    // not known, and still change, while the list is being built. The point is turned into the
    // overlay's coordinates and may lie outside it, as it does for a drop on another window.
    return [&, target] {
      QTest::mouseMove(overlay, overlay->mapFromGlobal(target()));
      return true;
    };
  };
  // Measures its target anew, just as the moves do, and ends the drag there.
  auto release_at = [&](std::function<QPoint()> target) {
    return [&, target] {
      QTest::mouseRelease(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(target()));
      return true;
    };
  };
  // Needs the pane to be on show, so a step waiting for it has to come earlier in the list.
  auto pane_on_screen = [&](session::SessionId id) { return on_screen(pane(id)); };

  Steps run(*app,
          {
              [&] {
                // A known corner, so that the second window can be put beside this one later.
                window(first_window())->move(0, 0);
                return true;
              },
              open("hero", false),
              // The offline note reaches the buffer a turn of the loop later;
              // wait for it so the buffer can be followed to the new window.
              [&] { return pane(0) != nullptr && session(0) != nullptr && buffer_shows(*session(0)->main_buffer, "Opened offline"); },
              open("scout", false),
              [&] { return pane(0) != nullptr && pane(1) != nullptr; },
              // Side by side, the newest on the right; the menu stayed open, so
              // the title bars show, and go once the user closes it.
              [&] {
                // Sessions are numbered in the order of opening: hero is 0 and scout is 1.
                EXPECT_LT(pane_on_screen(0).right(), pane_on_screen(1).left());
                EXPECT_NE(pane(1)->title_bar(), nullptr);
                to_window(first_window(), korvel_window::Toolbar{chrome::toolbar::Message::MenuPressed});
                return true;
              },
              [&] { return pane(1) != nullptr && pane(1)->title_bar() == nullptr; },
              [&] {
                // Pressing the menu button again brings the title bars back, which the drags below
                // need to take hold of.
                to_window(first_window(), korvel_window::Toolbar{chrome::toolbar::Message::MenuPressed});
                return true;
              },
              // Drop scout's pane on the lower third of hero's: stacked.
              drag_title_bar(1),
              move_to([&] { return pane_on_screen(1).center(); }),
              move_to([&] { return pane_on_screen(0).center() + QPoint(0, pane_on_screen(0).height() / 3); }),
              release_at([&] { return pane_on_screen(0).center() + QPoint(0, pane_on_screen(0).height() / 3); }),
              [&] {
                // The drop point was a third of the height below the centre: in a pane 600 high
                // that is 300 + 200 = 500, inside the lower third, which starts at 400.
                auto* a = pane(0);
                auto* b = pane(1);
                // Waits for the new arrangement first; only then are the equal left edges and the
                // single cluster checked, which show a split within the cluster and not a new one
                // beside it.
                if (a == nullptr || b == nullptr || on_screen(b).top() <= on_screen(a).bottom()) return false;
                EXPECT_EQ(on_screen(a).left(), on_screen(b).left());
                EXPECT_EQ(app->state()->main_windows.at(first_window()).layout.clusters.size(), 1u);
                return true;
              },
              // A second window beside the first takes hero's pane.
              [&] {
                app->post(message::OpenMainWindow{});
                return true;
              },
              [&] {
                // The window is listed in the state before its widget is certain to exist, so the
                // step waits for both.
                if (app->state()->main_windows.size() < 2) return false;
                second = app->state()->main_windows.rbegin()->first;
                if (window(*second) == nullptr) return false;
                window(*second)->move(1200, 0);
                return true;
              },
              drag_title_bar(0),
              move_to([&] { return pane_on_screen(0).center(); }),
              move_to([&] { return on_screen(window(*second)).center(); }),
              release_at([&] { return on_screen(window(*second)).center(); }),
              [&] { return window_of(0) == second && pane(0) != nullptr && pane(0)->window() == window(*second); },
              [&] {
                // The session's buffer went with it; its command line is in
                // the new window.
                EXPECT_NE(shown(window(*second), "session-input-0"), nullptr);
                // Gone from the first window as well, so the pane was moved and not shown twice.
                EXPECT_EQ(shown(window(first_window()), "session-input-0"), nullptr);
                EXPECT_TRUE(buffer_shows(*session(0)->main_buffer, "Opened offline"));
                EXPECT_EQ(window_of(1), first_window());
                // Closing the second window closes the session shown there.
                window(*second)->close();
                return true;
              },
              [&] { return session(0) == nullptr && app->state()->main_windows.size() == 1; },
              [&] {
                // Only hero's session, shown in the closed window, has ended; scout's and its pane
                // stay in the first.
                EXPECT_NE(session(1), nullptr);
                EXPECT_NE(pane(1), nullptr);
                return true;
              },
          });
  // A stalled step shows here as a wrong exit code or in the count below, which tells which step
  // it was.
  EXPECT_EQ(run.exec(), 0);
  EXPECT_EQ(run.done(), run.size()) << "the run stalled at that step";
  EXPECT_TRUE(app->state()->sessions.sessions().empty());
  join_runtime_threads();
}

}  // namespace
}  // namespace korvel::ui::app
