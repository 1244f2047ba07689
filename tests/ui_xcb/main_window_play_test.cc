// Playing through the real window on an X server: the login against a
// server that reads a line per prompt, the menu staying as the user left it,
// a second session of a connected profile, hiding panes, and where new
// windows open. With KORVEL_SCREENSHOT_DIR set to a folder, each step's window
// is saved there at the default and the smallest size.

#include <string>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/runtime/registry.h"
#include "support/login_server.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/settings_window/settings_window.h"
#include "ui/chrome/toolbar.h"
#include "ui/components/session_pane/pane_body.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/qt_app.h"
#include "ui/terminal/split_terminal_pane.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using korvel_window::PaneGridView;
using session_pane::SessionPaneView;

using MainWindowPlayTest = korvel::test::TempHome;

// Drives one Application through a chain of steps. A step looks at the state and the widgets,
// returns false until what it waits for is there, then checks it and posts the message or makes
// the click whose outcome the next step looks for. The steps share the window's id, its widget and
// a settling counter, so they depend on their order. Buttons are found by what the user reads on
// them: this helper goes by the word "toolbar" in the tooltip, which is there whether the menu is
// open or closed, and gives null when no such button is visible.
chrome::toolbar::IconButton* menu_button(QWidget* window) {
  for (auto* button : window->findChildren<chrome::toolbar::IconButton*>()) {
    if (button->isVisible() && button->toolTip().contains(QStringLiteral("toolbar"))) return button;
  }
  return nullptr;
}

// The label has to match in full, and a hidden button does not count, so a true answer means the
// user can see it.
bool shows_button(QWidget* window, const QString& label) {
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    if (button->isVisible() && button->text() == label) return true;
  }
  return false;
}

// A new window's frame lies on the screen it opened on.
void expect_on_screen(QWidget* window, const char* what) {
  const QRect screen = window->screen()->availableGeometry();
  // frameGeometry() takes in the title bar and borders, which geometry() leaves out. The whole
  // rectangle must fit: on a screen 1024 wide starting at 0, a frame 400 wide at x 700 ends past
  // the edge and fails.
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(screen.contains(frame)) << what << ": frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                      << "x" << frame.height() << " on a screen of " << screen.width() << "x"
                                      << screen.height();
}

TEST_F(MainWindowPlayTest, LoginMenuPanesAndNewWindows) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  korvel::test::LoginServer game({.kind = korvel::test::LoginServer::Kind::Diku, .detecting = std::chrono::milliseconds(200)});
  // Created out of order on purpose of the check below: the dialog must list Aardwolf, mud, zork,
  // so a list kept in the order of creation fails. All three lead to the same listening port,
  // which is why the game server is started first.
  for (const char* name : {"zork", "Aardwolf", "mud"}) {
    ASSERT_TRUE(config::create_server(korvel_home(), name, {"127.0.0.1", game.port(), {}, false}));
  }
  // The two lines answer two prompts: "Hero" goes to the name prompt and "hunter2" to the password
  // prompt, as the transcript check later expects.
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", "Hero\nhunter2"}));

  Application app(korvel_home());
  WindowId id = 0;
  QWidget* window = nullptr;
  // Counts the passes in which a step's other conditions already held, giving the window time to
  // lay out and paint before a picture. It stands last in each || chain, so passes that fail
  // earlier are not counted. A step sets it back to 0 before the next one that uses it: left at
  // 10, the next `++settled < 10` would see 11 and not wait at all.
  int settled = 0;
  const auto grid = [&] { return window->findChild<PaneGridView*>(QStringLiteral("panes")); };
  // Gives -1 for a session without a pane widget, so a comparison with the readable width fails
  // instead of reading through null. The grid itself is not checked here; a step must have seen it
  // before calling this.
  const auto terminal_width = [&](session::SessionId s) {
    auto* view = static_cast<SessionPaneView*>(grid()->pane_widget({s, 0}));
    return view == nullptr ? -1 : view->main_body()->terminal()->width();
  };
  test::Steps steps(
      app,
      {
          {"the main window is mapped with its menu and the menu button says what it does",
           [&](const Korvel& state) {
             // The id and the widget are read again on each pass until the window is visible with
             // its menu button; the later steps use both without looking them up.
             id = state.main_windows.begin()->first;
             window = app.window_widget(id);
             if (window == nullptr || !window->isVisible() || menu_button(window) == nullptr) return false;
             EXPECT_EQ(menu_button(window)->toolTip(), QStringLiteral("Hide the toolbar"));
             expect_on_screen(window, "main window");
             return true;
           }},
          {"the connect dialog lists the servers by name",
           [&](const Korvel&) {
             app.post(message::Main{id, korvel_window::Toolbar{chrome::toolbar::Message::ConnectPressed}});
             return true;
           }},
          {"the dialog shows; the session connects and logs in at the server's prompts",
           [&](const Korvel& state) {
             const auto& main = state.main_windows.at(id);
             if (!main.modal) return false;
             const auto& servers = main.modal->connect.servers;
             EXPECT_EQ(servers.size(), 3U);
             // A fatal ASSERT returns no value and cannot stand in a lambda that returns bool, so
             // the size is tested again before indexing. These checks run on each of the ten
             // settling passes, and a mismatch is reported each time.
             if (servers.size() == 3) {
               EXPECT_EQ(servers[0].name, "Aardwolf");
               EXPECT_EQ(servers[1].name, "mud");
               EXPECT_EQ(servers[2].name, "zork");
             }
             if (++settled < 10) return false;
             test::shot(window, "connect-dialog-default");
             settled = 0;
             app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
             return true;
           }},
          {"logged in; the menu stayed open",
           [&](const Korvel& state) {
             // Both ends must agree: the game server has taken the login, and the first session,
             // number 0, counts itself connected.
             if (!game.logged_in() || state.sessions.get(0) == nullptr || !state.sessions.get(0)->connected) return false;
             EXPECT_TRUE(state.main_windows.at(id).menu_open);
             if (!shows_button(window, QStringLiteral("Automations")) || ++settled < 10) return false;
             // The comparison is of the whole transcript, so a line sent twice, or the password
             // sent at the name prompt, fails it.
             EXPECT_EQ(game.transcript(), (std::vector<std::string>{"name Hero", "password hunter2"}));
             test::shot(window, "connected-menu-default");
             settled = 0;
             // The connect dialog opens on the server used last.
             app.post(message::Main{id, korvel_window::Toolbar{chrome::toolbar::Message::ConnectPressed}});
             return true;
           }},
          {"the dialog opens on the server used last; Offline opens the connected profile again",
           [&](const Korvel& state) {
             const auto& main = state.main_windows.at(id);
             if (!main.modal) return false;
             // "mud" is second in the sorted list, so a dialog that simply picked the first server
             // would show "Aardwolf" and fail.
             EXPECT_EQ(main.modal->connect.selected_server, "mud");
             app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::OpenOffline{"mud", "hero"}}});
             return true;
           }},
          {"both sessions' terminals keep a readable width",
           [&](const Korvel& state) {
             // Opening the connected profile offline must add session 1 beside session 0, not
             // replace it. The grid is tested for null before its pane is asked for, which also
             // covers the width checks below.
             if (state.sessions.get(1) == nullptr || grid() == nullptr || grid()->pane_widget({1, 0}) == nullptr) return false;
             if (!grid()->pane_widget({1, 0})->isVisible() || ++settled < 20) return false;
             const int readable = session_pane::readable_terminal_width();
             EXPECT_GE(terminal_width(0), readable);
             EXPECT_GE(terminal_width(1), readable);
             EXPECT_TRUE(state.main_windows.at(id).menu_open) << "opening a session leaves the menu alone";
             test::shot(window, "two-sessions-default");
             settled = 0;
             // The user closes the menu; then hides one pane, and tries the other.
             menu_button(window)->click();
             return true;
           }},
          {"the menu is closed; its button says how to show it",
           [&](const Korvel& state) {
             if (state.main_windows.at(id).menu_open || menu_button(window) == nullptr) return false;
             EXPECT_TRUE(menu_button(window)->toolTip().startsWith(QStringLiteral("Show the toolbar")));
             // The order of the two messages decides the outcome: {0, 0} hides while {1, 0} is
             // still in view, and then {1, 0} is the last one and has to stay.
             app.post(message::Main{id, korvel_window::TogglePaneHidden{{0, 0}}});
             app.post(message::Main{id, korvel_window::TogglePaneHidden{{1, 0}}});
             return true;
           }},
          {"one pane hides; the last one in view stays",
           [&](const Korvel& state) {
             const auto& main = state.main_windows.at(id);
             // The count has to be 1 on ten passes. Had the second message hidden its pane too,
             // the set would hold 2 and the step would not finish.
             if (main.hidden_panes.size() != 1 || ++settled < 10) return false;
             EXPECT_TRUE(main.hidden_panes.contains({0, 0}));
             EXPECT_NE(grid()->pane_widget({1, 0}), nullptr);
             test::shot(window, "one-pane-hidden-default");
             settled = 0;
             window->resize(640, 400);
             return true;
           }},
          {"the smallest window",
           [&](const Korvel&) {
             // Qt does not shrink a widget below its minimum, so a window that needs more than 640
             // pixels never gets this width and the step stalls.
             if (window->width() != 640 || ++settled < 10) return false;
             // Session 1 alone is measured, since the pane of session 0 is hidden by now.
             EXPECT_GE(terminal_width(1), session_pane::readable_terminal_width());
             test::shot(window, "one-pane-hidden-smallest");
             settled = 0;
             menu_button(window)->click();
             return true;
           }},
          {"the smallest window with the menu",
           [&](const Korvel& state) {
             if (!state.main_windows.at(id).menu_open || ++settled < 10) return false;
             test::shot(window, "menu-smallest");
             settled = 0;
             app.post(message::OpenSettings{});
             app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
             return true;
           }},
          {"Settings and Automations open wholly on the screen",
           [&](const Korvel& state) {
             if (state.settings_windows.empty() || state.automations_windows.empty()) return false;
             QWidget* settings = app.window_widget(state.settings_windows.begin()->first);
             QWidget* automations = app.window_widget(state.automations_windows.begin()->first);
             if (settings == nullptr || automations == nullptr || !settings->isVisible() || !automations->isVisible()) {
               return false;
             }
             // Both windows are placed and drawn by the same count. It is left at 20 here, as the
             // last step waits for a size instead.
             if (++settled < 20) return false;
             EXPECT_EQ(settings->windowTitle(), QStringLiteral("korvel settings"));
             expect_on_screen(settings, "settings");
             expect_on_screen(automations, "automations");
             test::shot(settings, "settings-default");
             // The picture at the default size is taken before this resize; the next step waits
             // until the window has the new size.
             settings->resize(settings->minimumSize());
             test::shot(automations, "automations-default");
             return true;
           }},
          {"the smallest Settings window",
           [&](const Korvel& state) {
             QWidget* settings = app.window_widget(state.settings_windows.begin()->first);
             if (settings->size() != settings->minimumSize()) return false;
             test::shot(settings, "settings-smallest");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  // join() blocks until each thread has ended, so they are finished before the game server, a
  // local of this test, is destroyed.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
