// A whole session through the application model, without widgets: the
// opener reads the files, the subscription starts the runtime, its events
// come back as messages and the session's update replays them, against a
// scripted telnet server on 127.0.0.1.

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "ui/app/session_runner.h"
#include "ui/app/subscription.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

using test::join_all_runtime_threads;
using test::shows;
using test::Runner;

// Copies the text of each line, oldest first, so the result stays valid while the buffer goes on
// changing.
std::vector<std::string> lines_of(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& line : buffer.lines()) out.emplace_back(line.line.text());
  return out;
}

// Tries each byte of each held line, oldest first, and returns the first link whose variant index
// equals kind. The callers pass 1 for a web link and 2 for a send: link, so reordering the
// alternatives of the link's value breaks them.
std::optional<lines::LinkAction> first_link(const TerminalBuffer& buffer, int kind) {
  for (std::uint64_t n = buffer.oldest_line(); n <= buffer.newest_line(); ++n) {
    const auto* line = buffer.line(n);
    if (line == nullptr) continue;
    for (std::uint64_t b = 0; b < line->line.text().size(); ++b) {
      auto link = buffer.link_at(n, b);
      if (link && static_cast<int>(link->value.index()) == kind) return link;
    }
  }
  return std::nullopt;
}

// Joins the raw bytes of every regular file below dir, so one search covers settings, profiles and
// logs whatever their names. The order of the files is unspecified.
std::string everything_under(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class SessionLoopbackTest : public config::test::MemoryStoreHome {};

TEST_F(SessionLoopbackTest, ConnectPlayFollowLinksReconnectCloseAndQuit) {
  // What the profile's "connect hero $PASSWORD" becomes once the password is filled in. The server
  // receives it with a line end: 19 characters plus 2 make the 21 bytes of the first step.
  const std::string login = "connect hero s3cret";
  // Each receive step counts the bytes of one command with its line end: 6 for "look", 7 for
  // "smile". A changed command needs a changed count, or the script waits at the wrong place. The
  // prompt "HP 10> " is sent without a line end on purpose.
  ServerThread first({Step::receive(login.size() + 2),
                      Step::send("\x1b[31mRed\x1b[0m dragon\r\n"
                                 "\x1b]8;;https://Web.Example/x\x1b\\web\x1b]8;;\x1b\\ and "
                                 "\x1b]8;;send:smile\x1b\\smile\x1b]8;;\x1b\\\r\nHP 10> "),
                      Step::receive(6), Step::send("You see a road.\r\n"), Step::receive(7),
                      Step::await_client_close()});
  // Runs from the start on its own port but gets no connection until the server's configuration is
  // moved to it.
  ServerThread second({Step::receive(login.size() + 2), Step::send("Welcome back\r\n"), Step::await_client_close()});
  // Logging must be on before the session opens, or the search for the password at the end would
  // have no session log to look through.
  korvel::test::write_text_file(home() / "settings.json", R"({"logging": {"enabled": true}})");
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", first.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"the bold", "connect hero $PASSWORD"}));
  // The profile text holds only the placeholder; the password itself goes in by this separate
  // call, so no file has a reason to contain it.
  ASSERT_TRUE(config::store_profile_password(korvel_home(), "mud", "hero", "s3cret"));

  Korvel state = test::make_state(false, false, korvel_home());
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), korvel_home()));
  Runner model(state);
  // Does what the window does when a profile is picked: the opener's task yields window messages,
  // which are wrapped for window 1 before the model gets them. The window is looked up on each
  // call, and settle lets the opening finish before the caller checks the state.
  auto open = [&](bool connect) {
    KorvelWindow& window = state.main_windows.at(1);
    model.run(window.session_opener->open_session(window, {"mud", "hero", connect}, state.sessions)
                  .map([](korvel_window::Message m) -> Message { return message::Main{1, std::move(m)}; }));
    model.settle();
  };

  open(true);
  ASSERT_TRUE(state.sessions.contains(0));
  // This reference points at session 0, so it must not be used after the Close below removes that
  // session.
  auto& s = *state.sessions.get_mut(0);
  EXPECT_EQ(state.main_windows.at(1).active_session, 0u);
  EXPECT_THAT(model.commands(), Contains(HasSubstr("focus-input 1 session-input-")));
  // The text arrives from another thread, so it has to be waited for; a plain check here would
  // race with the server.
  ASSERT_TRUE(model.until([&] { return shows(*s.main_buffer, "HP 10> "); })) << testing::PrintToString(lines_of(*s.main_buffer));
  EXPECT_TRUE(s.connected);
  EXPECT_EQ(first.received(), login + "\r\n");

  // Colours and a prompt in the main pane; the password nowhere on show.
  bool red = false;
  // Looks for a span that covers exactly "Red" in ANSI colour 1, which is what the escape code 31
  // selects. A span that also took in " dragon" would not count, so the reset after the word is
  // checked too.
  for (const auto& line : s.main_buffer->lines()) {
    const lines::StyledLine styled = line.line.view().to_styled();
    for (const auto& span : styled.spans) {
      red |= styled.text.substr(span.start, span.end - span.start) == "Red" &&
             span.style.fg == lines::StyleColor::ansi(1, false);
    }
  }
  EXPECT_TRUE(red) << "the red word keeps its colour";
  // The prompt came without a line end and must still show as the last line.
  EXPECT_EQ(lines_of(*s.main_buffer).back(), "HP 10> ");
  for (const auto& line : lines_of(*s.main_buffer)) EXPECT_THAT(line, Not(HasSubstr("s3cret")));

  // A command, then history recall and word completion from the output.
  using session_input::InputChanged;
  model.send(message::Session{0, sessions::Input{InputChanged{"look"}}});
  model.send(message::Session{0, sessions::Input{session_input::Submit{}}});
  ASSERT_TRUE(model.until([&] { return shows(*s.main_buffer, "You see a road."); }));
  EXPECT_EQ(first.received(), login + "\r\nlook\r\n");
  EXPECT_EQ(s.input.history(), std::deque<std::string>{"look"});
  // Empties the input first, so that the "look" checked next can only come from the history.
  model.send(message::Session{0, sessions::Input{InputChanged{""}}});
  model.send(message::Session{0, sessions::Input{session_input::HistoryUp{}}});
  EXPECT_EQ(s.input.text(), "look");
  // "dra" can be completed because "Red dragon" is among the lines the server sent.
  model.send(message::Session{0, sessions::Input{InputChanged{"kill dra"}}});
  model.send(message::Session{0, sessions::Input{session_input::Complete{}}});
  EXPECT_EQ(s.input.text(), "kill dragon");

  // The server's web link asks first; trusted, it is saved and opens.
  std::vector<std::string> opened;
  // Replaces the opening of a browser with a record of the addresses; returning true reports
  // success.
  s.open_url = [&](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  auto web = first_link(*s.main_buffer, 1);
  ASSERT_TRUE(web.has_value());
  model.send(message::Session{0, sessions::LinkClicked{*web}});
  ASSERT_TRUE(*s.pending_link);
  // The host is compared in lower case, while the address opened below keeps the server's
  // spelling, "Web.Example".
  EXPECT_EQ((*s.pending_link)->host, "web.example");
  // The choice to trust has to come before the confirmation, which is the step that acts on it.
  model.send(message::Session{0, sessions::TrustHostToggled{true}});
  model.send(message::Session{0, sessions::ConfirmLink{}});
  EXPECT_EQ(opened, std::vector<std::string>{"https://Web.Example/x"});
  // Reads the file again rather than the session's copy, which proves that the trusted host was
  // saved.
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config.trusted_link_hosts,
            std::vector<std::string>{"web.example"});
  model.send(message::Session{0, sessions::LinkClicked{*web}});
  EXPECT_EQ(opened.size(), 2u) << "trusted now: no question";
  EXPECT_FALSE(*s.pending_link);

  // The server's send: link, confirmed, goes out as a command.
  auto send = first_link(*s.main_buffer, 2);
  ASSERT_TRUE(send.has_value());
  model.send(message::Session{0, sessions::LinkClicked{*send}});
  ASSERT_TRUE(*s.pending_link);
  model.send(message::Session{0, sessions::ConfirmLink{}});
  // Waits for the exact bytes so far. This also uses up the script's last receive step, leaving
  // the server waiting for the client to close.
  ASSERT_TRUE(model.until([&] { return first.received() == login + "\r\nlook\r\nsmile\r\n"; }));

  // Disconnect, then reconnect to the server's new address.
  model.send(message::Session{0, sessions::Disconnect{}});
  // The flag changes only when the runtime's event has been handled, so reconnecting has to wait
  // for it.
  ASSERT_TRUE(model.until([&] { return !s.connected; }));
  // Only the saved port changes while the session stays open. The login reaching the second server
  // shows that Connect uses the saved configuration and not the one the session was opened with.
  config::ServerConfig moved = config::load_server(korvel_home(), "mud")->config;
  moved.port = second.port();
  ASSERT_TRUE(config::update_server(korvel_home(), "mud", moved));
  model.send(message::Session{0, sessions::Connect{}});
  ASSERT_TRUE(model.until([&] { return shows(*s.main_buffer, "Welcome back"); }));
  EXPECT_EQ(second.received(), login + "\r\n");

  // Neither the buffers, the history nor any file under the home (the
  // session log included) holds the password.
  for (const auto& line : lines_of(*s.main_buffer)) EXPECT_THAT(line, Not(HasSubstr("s3cret")));
  for (const auto& entry : s.input.history()) EXPECT_THAT(entry, Not(HasSubstr("s3cret")));
  // Runs after both logins, so the files written during either connection are covered.
  EXPECT_THAT(everything_under(home()), Not(HasSubstr("s3cret")));

  // Closing the session ends its thread.
  model.send(message::Session{0, sessions::Close{}});
  EXPECT_FALSE(state.sessions.contains(0));
  EXPECT_TRUE(state.main_windows.at(1).layout.clusters.empty());
  join_all_runtime_threads();

  // Quitting with sessions open, one offline: every thread ends.
  open(false);
  // Session numbers are not reused: after 0 was closed, these two get 1 and 2. Only the offline
  // one is waited for, because the second server has already played its script and nothing is
  // expected of the other's connection.
  open(true);
  ASSERT_TRUE(state.sessions.contains(1) && state.sessions.contains(2));
  ASSERT_TRUE(model.until([&] { return shows(*state.sessions.get_mut(1)->main_buffer, "Opened offline"); }));
  // Closing the only main window has to clear both sessions and ask for the exit.
  model.send(message::WindowClosed{1});
  EXPECT_TRUE(state.sessions.sessions().empty());
  EXPECT_THAT(model.commands(), Contains("exit"));
  join_all_runtime_threads();
}

// A pane a script splits off shows in the window beside the main pane, and
// leaves it when the script closes it.
TEST_F(SessionLoopbackTest, ScriptPanesOpenAndCloseInTheWindow) {
  // Port 1 is never dialled, since the session is opened with connect set to false.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // The module has to be in place before the session opens, because it runs as part of the start.
  // "chat" stays open, while "gone" is split off and closed in the same run.
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts",
                                "import { session } from \"korvel:core\";\n"
                                "const chat = session.mainPane.split(\"right\", { name: \"chat\", width: 240 });\n"
                                "chat.echo(\"hello from chat\");\n"
                                "session.panes.split(\"bottom\", { name: \"gone\" }).close();\n");
  Korvel state = test::make_state(false, false, korvel_home());
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), korvel_home()));
  Runner model(state);
  KorvelWindow& window = state.main_windows.at(1);
  model.run(window.session_opener->open_session(window, {"mud", "hero", false}, state.sessions)
                .map([](korvel_window::Message m) -> Message { return message::Main{1, std::move(m)}; }));
  model.settle();
  ASSERT_TRUE(state.sessions.contains(0));
  auto& s = *state.sessions.get_mut(0);
  // Lists the panes the window lays out, cluster by cluster, to compare with the panes the session
  // itself holds.
  auto leaves = [&] {
    std::vector<layout::PaneRef> out;
    for (const auto& cluster : state.main_windows.at(1).layout.clusters) cluster.node.collect_into(out);
    return out;
  };
  // A pane may have no buffer, so that is checked before its text is searched.
  ASSERT_TRUE(model.until([&] {
    for (const auto& [key, pane] : s.panes) {
      if (pane.buffer && shows(*pane.buffer, "hello from chat")) return true;
    }
    return false;
  }));
  // The session's map leaves out the main pane, so one entry means that only "chat" remains.
  ASSERT_TRUE(model.until([&] { return s.panes.size() == 1; })) << "the closed pane is gone from the session";
  // The key is given out at run time, so it is read from the map instead of being assumed.
  const std::uint32_t chat = s.panes.begin()->first;
  // Key 0 is the main pane; "chat" follows it because it was split to the right.
  EXPECT_EQ(leaves(), (std::vector<layout::PaneRef>{{0, 0}, {0, chat}}));
  EXPECT_TRUE(state.main_windows.at(1).pane_grid.has_value());

  model.send(message::Session{0, sessions::Close{}});
  join_all_runtime_threads();
}

// A reload runs the module again, which splits its pane again: the pane
// stays in the session and in the window, as the module's own list says.
TEST_F(SessionLoopbackTest, AScriptPaneStaysInTheWindowAcrossReloads) {
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 1, {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
  // The last line echoes the names of the panes as the script sees them. It is printed once per
  // run, so the test can tell from the main pane how often the module has run.
  korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts",
                                "import { echo, session } from \"korvel:core\";\n"
                                "const chat = session.mainPane.split(\"right\", { name: \"chat\", width: 240 });\n"
                                "chat.echo(\"hello from chat\");\n"
                                "session.mainPane.split(\"bottom\", { name: \"hud\", terminal: false });\n"
                                "echo(`listed: ${session.panes.list().map((p) => p.name).join(\",\")}`);\n");
  Korvel state = test::make_state(false, false, korvel_home());
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), korvel_home()));
  Runner model(state);
  KorvelWindow& window = state.main_windows.at(1);
  model.run(window.session_opener->open_session(window, {"mud", "hero", false}, state.sessions)
                .map([](korvel_window::Message m) -> Message { return message::Main{1, std::move(m)}; }));
  model.settle();
  ASSERT_TRUE(state.sessions.contains(0));
  auto& s = *state.sessions.get_mut(0);
  auto leaves = [&] {
    std::vector<layout::PaneRef> out;
    for (const auto& cluster : state.main_windows.at(1).layout.clusters) cluster.node.collect_into(out);
    return out;
  };
  // Counts the runs by their echoed lines. Earlier lines stay in the buffer across reloads, so the
  // count grows by one each time, and waiting for a total cannot be satisfied by an old line
  // alone.
  auto listed = [&](int times) {
    return model.until([&] {
      int n = 0;
      for (const auto& line : lines_of(*s.main_buffer)) n += line.find("listed: main,chat,hud") != std::string::npos;
      return n >= times;
    });
  };
  ASSERT_TRUE(listed(1));
  // "chat" and "hud"; the window shows three panes because it also has the main one.
  ASSERT_TRUE(model.until([&] { return s.panes.size() == 2; }));
  const auto before = leaves();
  ASSERT_EQ(before.size(), 3u);

  for (int reload = 0; reload < 2; ++reload) {
    SCOPED_TRACE(reload);
    model.send(message::Session{0, sessions::Reload{}});
    // The first run left one line, so the first reload waits for 2 and the second for 3.
    ASSERT_TRUE(listed(2 + reload));
    // A pane could still be dropped by an event that arrives after the echoed line. The pause
    // gives such an event time to come and settle has it handled, so the checks below do not pass
    // too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    model.settle();
    EXPECT_EQ(s.panes.size(), 2u) << "the session lost a pane";
    // Compares session, key and order, so a pane that came back under a new key or in another
    // place would fail as well.
    EXPECT_EQ(leaves(), before) << "the window lost a pane";
  }

  // The session has to be closed before its thread is joined, since an open session keeps running.
  model.send(message::Session{0, sessions::Close{}});
  join_all_runtime_threads();
}

}  // namespace
}  // namespace korvel::ui::app
