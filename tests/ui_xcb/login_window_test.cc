// The profile's login played through the real window on the X server, the
// way a player connects from the connect dialog: against a server that
// detects the client after its first whole line and hides the password, and
// a MUSH that takes the whole login on one line after a welcome without a
// prompt. The character logs in, a command typed at once follows and shows,
// and the password is in neither the pane nor any file of the home.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/login_server.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using hotkeys::HotkeyMatchingInput;
using korvel::test::LoginServer;

using LoginWindowTest = korvel::test::TempHome;

// Null until the session exists. Taking the first one is enough because each case builds its own
// Application and connects once.
const sessions::ManagedSession* only_session(const Korvel& state) {
  if (state.sessions.sessions().empty()) return nullptr;
  return &state.sessions.sessions().begin()->second;
}

bool shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// Looks for the exact bytes in every regular file below dir. It returns the paths instead of a yes
// or no, so a failed check names the files at fault.
std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::string& secret) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && korvel::test::read_text_file(entry.path()).find(secret) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

TEST_F(LoginWindowTest, TheProfileLogsInOnEachShapeAndThePasswordShowsNowhere) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  struct Case {
    const char* name;
    LoginServer::Kind kind;
    std::string on_connect;
    std::string typed;
    std::string answer;  // what the server says to the typed command
  };
  // The two login shapes: name and password on separate lines, or both in one command. The stored
  // text holds only $PASSWORD; the password itself is handed over separately, through
  // store_profile_password.
  const Case cases[] = {
      {"circle", LoginServer::Kind::Circle, "Hero\n$PASSWORD\n", "look", "You see a road."},
      {"mush", LoginServer::Kind::Mush, "connect Hero $PASSWORD", "WHO", "Hero is online."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginServer server({.kind = c.kind, .password = "Letmein"});
    // Also serves as the name of the server entry. Both cases write to the same home, so their
    // names must differ.
    const std::string name = c.name;
    ASSERT_TRUE(config::create_server(korvel_home(), name, {"127.0.0.1", server.port(), {}, false}));
    ASSERT_TRUE(config::create_profile(korvel_home(), name, "hero", {"", c.on_connect}));
    ASSERT_TRUE(config::store_profile_password(korvel_home(), name, "hero", "Letmein"));

    Application app(korvel_home());
    WindowId id = 0;
    // Taken before the first step, so the limit checked below covers connecting, login and the
    // joining of the threads.
    const auto started = std::chrono::steady_clock::now();
    test::Steps steps(
        app, {
                 {"the main window is mapped, connects and the player types at once",
                  [&](const Korvel& state) {
                    id = state.main_windows.begin()->first;
                    QWidget* window = app.window_widget(id);
                    if (window == nullptr || !window->isVisible()) return false;
                    app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{name, "hero"}}});
                    return true;
                  }},
                 {"the session is up and the player types a command while the login waits",
                  [&](const Korvel& state) {
                    const auto* s = only_session(state);
                    // Waits for the connection but deliberately not for the login: the command has
                    // to be typed while the login may still be going on.
                    if (s == nullptr || !s->connected) return false;
                    auto* input = app.window_widget(id)->findChild<HotkeyMatchingInput*>();
                    if (input == nullptr || !input->isVisible()) return false;
                    input->activateWindow();
                    input->setFocus();
                    QTest::keyClicks(input, QString::fromStdString(c.typed));
                    QTest::keyClick(input, Qt::Key_Return);
                    return true;
                  }},
                 {"the character is logged in and the typed command answered",
                  [&](const Korvel& state) {
                    const auto* s = only_session(state);
                    // Needs both sides: the server has accepted the login, and its answer to the
                    // command has come through to the pane.
                    return server.logged_in() && s != nullptr && shows(*s->main_buffer, c.answer);
                  }},
                 {"the pane shows the command and not the password",
                  [&](const Korvel& state) {
                    // Dereferenced without a test because the step before passed only with a
                    // session present.
                    const auto& s = *only_session(state);
                    // Neither answer contains its command ("You see a road." has no "look", and
                    // "Hero is online." has no "WHO", as case counts), so the answer alone cannot
                    // satisfy this check.
                    EXPECT_TRUE(shows(*s.main_buffer, c.typed));
                    EXPECT_FALSE(shows(*s.main_buffer, "Letmein"));
                    EXPECT_FALSE(shows(*s.main_buffer, "Did I get that right"));
                    EXPECT_FALSE(shows(*s.main_buffer, "Huh?"));
                    return true;
                  }},
             });
    EXPECT_EQ(steps.run(), 0);
    EXPECT_EQ(steps.stalled_at(), "none") << ::testing::PrintToString(server.transcript());
    for (auto& t : runtime::registry::take_runtime_threads()) t.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // Exactly one login, so a repeated one fails the test as well.
    EXPECT_EQ(server.logins(), 1);
    // The command must be the last thing the server recorded, "command look" in the first case; a
    // stray line sent after it would show up here.
    EXPECT_EQ(server.transcript().back(), "command " + c.typed);
    EXPECT_EQ(server.sent().find("Letmein"), std::string::npos) << "the server never showed it back";
  }
  // Runs after the loop, when both applications have been destroyed, so files written while they
  // closed are searched too.
  EXPECT_EQ(files_holding(home(), "Letmein"), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvel::ui::app
