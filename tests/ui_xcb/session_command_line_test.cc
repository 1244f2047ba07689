// A session played through the real window on the X server: a password
// prompt of a server on 127.0.0.1 that turns its echo off, and a pane that
// the user's module splits off.

#include <string>
#include <vector>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
using hotkeys::HotkeyMatchingInput;
using korvel_window::PaneGridView;

using SessionCommandLineTest = korvel::test::TempHome;

// The step that waits for the main window and connects it to "mud" as "hero".
test::Steps::Step connects(Application& app, WindowId& id) {
  // Both arguments are captured by reference. The step writes the window's id into the caller's
  // variable, and the later steps of the test look up their widgets with it. As it returns true
  // right after posting, the connection is asked for once.
  return {"the main window is mapped and connects", [&app, &id](const Korvel& state) {
            id = state.main_windows.begin()->first;
            QWidget* window = app.window_widget(id);
            if (window == nullptr || !window->isVisible()) return false;
            app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
            return true;
          }};
}

// Searches one line at a time, so text that runs over two lines is not found. An empty buffer
// gives false.
bool shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// While the server's echo is off the command line masks the typing, Tab
// completes nothing, and Enter sends the text, clears the field and keeps
// the text out of the history.
TEST_F(SessionCommandLineTest, APasswordTypedWhileTheServerEchoesIsMaskedSentAndForgotten) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The telnet sequence IAC WILL ECHO, by which a server announces that it will do the echoing
  // itself.
  const std::string will_echo = "\xff\xfb\x01";
  // The prompt has no line end, as is usual for a login. The server then waits for the client to
  // close, so the connection stays up while the steps run.
  ServerThread server({Step::send("Welcome, Passenger.\r\nPassword: " + will_echo), Step::await_client_close()});
  // The server has to be running first, because its port is part of the configuration written
  // here.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));

  Application app(korvel_home());
  WindowId id = 0;
  // Set by the step that finds the command line and used by the steps after it, which therefore do
  // not look for null again.
  HotkeyMatchingInput* input = nullptr;
  // A step is run again until it returns true. These flags make sure that its keys are sent only
  // the first time.
  bool typed = false;
  bool tabbed = false;
  test::Steps steps(
      app, {
               connects(app, id),
               {"the prompt shows and the command line is focused",
                [&](const Korvel& state) {
                  const auto* s = state.sessions.get(0);
                  // The prompt and the echo request are both awaited, since the text may show
                  // before the request has been handled.
                  if (s == nullptr || !shows(*s->main_buffer, "Password:") || !s->input.server_echoes()) return false;
                  input = app.window_widget(id)->findChild<HotkeyMatchingInput*>();
                  if (input == nullptr || !input->isVisible()) return false;
                  input->activateWindow();
                  input->setFocus();
                  // Focus may be granted on a later turn; until then the step activates the window
                  // and asks again.
                  return input->hasFocus();
                }},
               {"the command line masks the typing",
                [&](const Korvel&) { return input->echoMode() == QLineEdit::Password; }},
               {"typed text reaches the session",
                [&](const Korvel& state) {
                  if (!typed) {
                    // "Pass" begins both "Passenger" and "Password" in the output, so Tab would
                    // have words to offer if completion were not held back.
                    QTest::keyClicks(input, "Pass");
                    typed = true;
                  }
                  // The field has the keys at once, but the session's own copy of the text can
                  // follow a turn later.
                  return state.sessions.get(0)->input.text() == "Pass";
                }},
               {"Tab completes nothing",
                [&](const Korvel& state) {
                  if (!tabbed) {
                    QTest::keyClick(input, Qt::Key_Tab);
                    tabbed = true;
                    return false;  // the session answers the key on a later turn
                  }
                  const auto& s = *state.sessions.get(0);
                  EXPECT_EQ(input->text(), QStringLiteral("Pass")) << "no word of the output is offered";
                  EXPECT_EQ(s.input.text(), "Pass");
                  EXPECT_FALSE(s.input.completion().has_value());
                  // Added to the "Pass" already in the field, which makes the whole password
                  // "Pass-s3cret".
                  QTest::keyClicks(input, "-s3cret");
                  QTest::keyClick(input, Qt::Key_Return);
                  return true;
                }},
               {"the password went out, and the field and history hold nothing",
                [&](const Korvel& state) {
                  // The full line with its line end must arrive, which also shows that Tab added
                  // nothing to it.
                  if (server.sent_by_client().find("Pass-s3cret\r\n") == std::string::npos) return false;
                  const auto& s = *state.sessions.get(0);
                  // The field is cleared by the session's answer to Enter.
                  if (!s.input.text().empty() || !input->text().isEmpty()) return false;
                  // The checks start only after the waiting above is over, so they run once, on
                  // the final state.
                  EXPECT_TRUE(s.input.history().empty());
                  EXPECT_FALSE(s.input.completion().has_value());
                  // Looks for the second half only, because "Pass" is also part of the greeting
                  // and the prompt.
                  EXPECT_FALSE(shows(*s.main_buffer, "s3cret"));
                  // Up would bring back the last entry of the history, so an empty field shows
                  // that the password was not kept.
                  QTest::keyClick(input, Qt::Key_Up);
                  EXPECT_EQ(input->text(), QString()) << "nothing to recall";
                  return true;
                }},
           });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  // Waits for the session's script threads to finish before the next test starts its own.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

// A script that keeps opening and closing a pane while the user types: each
// key goes where the window's focus is, as the X server would send it,
// every word reaches the game, and a command typed after a sent one takes
// its place rather than joining it.
TEST_F(SessionCommandLineTest, TypingKeepsTheKeyboardWhileAScriptOpensAndClosesPanes) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  ServerThread server({Step::send("Welcome.\r\n"), Step::await_client_close()});
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // The timer opens or closes the bottom pane every 20 ms, so the grid changes over and over while
  // keys are being typed. "/re" starts the module again from the beginning.
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts",
                                "import { session, createAlias, reload } from \"korvel:core\";\n"
                                "createAlias(\"^/re$\", () => { reload(); });\n"
                                "let shown: { close(): void } | null = null;\n"
                                "setInterval(() => {\n"
                                "  if (shown) { shown.close(); shown = null; }\n"
                                "  else shown = session.mainPane.split(\"bottom\", { name: \"flash\", height: 80 });\n"
                                "}, 20);\n");

  Application app(korvel_home());
  WindowId id = 0;
  HotkeyMatchingInput* input = nullptr;
  const std::string words = "wxyz12345 abc def";
  std::size_t typed = 0;
  // Counts the turns on which the number of panes differs from the turn before. An opening and a
  // closing between two turns cancel out and are missed, so the grid may have changed more often
  // than this says.
  int rebuilds_seen = 0;
  const PaneGridView* grid = nullptr;
  // Starts at 0, so the first look at the grid already counts as one change.
  std::size_t last_panes = 0;
  // "/re" reloads the scripts, which open their pane again.
  const std::vector<std::string> rounds = {"/t fsplit", "north", "/re", "look", "say done"};
  // The round in progress, and whether its command has been sent. The last step that types
  // alternates between sending and waiting with the help of these.
  std::size_t round = 0;
  bool sent_round = false;
  int rebuilds_at_send = 0;
  test::Steps steps(
      app, {
               connects(app, id),
               {"the game's greeting shows and the command line has the keyboard",
                [&](const Korvel& state) {
                  const auto* s = state.sessions.get(0);
                  if (s == nullptr || !shows(*s->main_buffer, "Welcome.")) return false;
                  input = app.window_widget(id)->findChild<HotkeyMatchingInput*>();
                  grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
                  if (input == nullptr || grid == nullptr || !input->isVisible()) return false;
                  input->activateWindow();
                  input->setFocus();
                  return input->hasFocus();
                }},
               {"each key goes to the focus while the grid is rebuilt under it",
                [&](const Korvel& state) {
                  const std::size_t panes = state.main_windows.at(id).pane_grid->panes.size();
                  if (panes != last_panes) {
                    last_panes = panes;
                    ++rebuilds_seen;
                  }
                  // After the 17th character the step goes on polling until at least six changes
                  // were seen, so the typing is known to have met a changing grid.
                  if (typed == words.size()) return rebuilds_seen >= 6;
                  // Seventeen keys at 7 ms apart take about 120 ms, long enough for several turns
                  // of the script's 20 ms timer to fall between them.
                  QTest::qWait(7);
                  // The widget is asked for afresh before each key. If a rebuild moved the focus
                  // away, the key would go to the wrong widget and be missing from the text
                  // checked later.
                  QWidget* focus = app.window_widget(id)->focusWidget();
                  // One character per turn; the index moves on here, so no key is sent twice.
                  const char c = words[typed++];
                  QTest::keyClick(focus != nullptr ? focus : app.window_widget(id), c);
                  return false;
                }},
               {"the command line holds every word and sends them",
                [&](const Korvel&) {
                  // Equality catches lost keys, doubled keys and keys in the wrong order alike.
                  EXPECT_EQ(input->text().toStdString(), words);
                  EXPECT_TRUE(input->hasFocus());
                  QTest::keyClick(input, Qt::Key_Return);
                  return true;
                }},
               {"the game got the whole command",
                [&](const Korvel&) {
                  return server.sent_by_client().find(words + "\r\n") != std::string::npos;
                }},
               // Sending leaves the command selected, so the next word replaces
               // it: the grid rebuilt under the field between the two keeps that.
               {"each command typed after a sent one replaces it while panes come and go",
                [&](const Korvel& state) {
                  // The same count as before, carried on from the earlier step, since only
                  // differences in it matter here.
                  const std::size_t panes = state.main_windows.at(id).pane_grid->panes.size();
                  if (panes != last_panes) {
                    last_panes = panes;
                    ++rebuilds_seen;
                  }
                  // Looked at before anything is typed, so the turn after the last round ends the
                  // step.
                  if (round == rounds.size()) return true;
                  QWidget* focus = app.window_widget(id)->focusWidget();
                  // The focus may be elsewhere for a moment during a rebuild, so typing waits
                  // until it is back on the command line.
                  if (focus != input) return false;
                  if (!sent_round) {
                    // Nothing is cleared first. The text sent before is still selected, and the
                    // first key has to replace it: "/t fsplit" takes the place of "wxyz12345 abc
                    // def".
                    QTest::keyClicks(input, QString::fromStdString(rounds[round]));
                    QTest::keyClick(input, Qt::Key_Return);
                    sent_round = true;
                    // Remembered as the point to count from: with 9 changes at sending, the next
                    // command waits for 11.
                    rebuilds_at_send = rebuilds_seen;
                    return false;
                  }
                  // Wait for the grid to change at least twice before the next word.
                  if (rebuilds_seen < rebuilds_at_send + 2) {
                    QTest::qWait(5);
                    return false;
                  }
                  // After at least two changes of the grid, the selection must still cover the
                  // whole command that was sent. A lost selection would make the next command join
                  // it.
                  EXPECT_EQ(input->selectedText().toStdString(), rounds[round]) << "round " << round;
                  sent_round = false;
                  ++round;
                  return false;
                }},
               {"the game got every command on its own",
                [&](const Korvel&) {
                  const std::string sent = server.sent_by_client();
                  // The commands go out in order, so once the last has arrived the earlier ones
                  // must be there too and can be checked without waiting.
                  if (sent.find(rounds.back() + "\r\n") == std::string::npos) return false;
                  for (const auto& command : rounds) {
                    // The module's alias handles this one by reloading, so it is not looked for
                    // among the lines sent to the game.
                    if (command == "/re") continue;
                    // The line break in front makes it a line of its own. Had "north" joined the
                    // command before it, the game would have got "/t fsplitnorth", which does not
                    // match. The long line sent earlier provides the break before the first
                    // command.
                    EXPECT_NE(sent.find("\n" + command + "\r\n"), std::string::npos) << command << " in " << sent;
                  }
                  return true;
                }},
           });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

// A pane the user's module splits off the main pane shows beside it in the
// window, and one the module closes again is not shown.
TEST_F(SessionCommandLineTest, APaneAScriptSplitsOffShowsInTheWindow) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // The second split is closed in the same statement, so the session should be left with "chat" as
  // its only script pane.
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts",
                                "import { session } from \"korvel:core\";\n"
                                "const chat = session.mainPane.split(\"right\", { name: \"chat\", width: 240 });\n"
                                "chat.echo(\"hello from chat\");\n"
                                "session.panes.split(\"bottom\", { name: \"gone\" }).close();\n");

  Application app(korvel_home());
  WindowId id = 0;
  test::Steps steps(
      app, {
               {"the main window is mapped and opens a session offline",
                [&](const Korvel& state) {
                  id = state.main_windows.begin()->first;
                  QWidget* window = app.window_widget(id);
                  if (window == nullptr || !window->isVisible()) return false;
                  app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::OpenOffline{"mud", "hero"}}});
                  return true;
                }},
               {"the script's pane is on the screen beside the main pane",
                [&](const Korvel& state) {
                  const auto* s = state.sessions.get(0);
                  // Exactly one: before the module has run there are none, and "gone" has to have
                  // disappeared again.
                  if (s == nullptr || s->panes.size() != 1) return false;
                  const auto& [key, pane] = *s->panes.begin();
                  // A pane may have no buffer, so that is tested before its text is searched.
                  if (!pane.buffer || !shows(*pane.buffer, "hello from chat")) return false;
                  auto* grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
                  if (grid == nullptr) return false;
                  QWidget* chat = grid->pane_widget({0, key});
                  QWidget* main = grid->pane_widget({0, 0});
                  if (chat == nullptr || main == nullptr || !chat->isVisible()) return false;
                  // Both left edges are compared in screen coordinates, because the two widgets
                  // need not share a parent.
                  EXPECT_GT(chat->mapToGlobal(QPoint()).x(), main->mapToGlobal(QPoint()).x());
                  // The grid counts the main pane too, so 2 means main and "chat", while the
                  // session's own list above holds only one.
                  EXPECT_EQ(state.main_windows.at(id).pane_grid->panes.size(), 2u) << "the closed pane is not shown";
                  return true;
                }},
           });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
