// The on-connect text as a login against servers that read one line per
// prompt: each line goes at its prompt, the password never shows, and what
// the player types meanwhile goes after the login.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "core/runtime/action_loop.h"
#include "core/runtime/inner.h"
#include "core/telnet/connection.h"
#include "support/login_server.h"
#include "support/runtime_harness.h"
#include "support/scripted_telnet_server.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using test::LoginServer;
constexpr auto kPatience = std::chrono::seconds(20);

session::RuntimeAction connect_to(std::uint16_t port, std::string on_connect, std::vector<std::string> redactions) {
  return session::RuntimeAction::Connect{session::share_text("127.0.0.1"), session::share_texts(std::move(redactions)),
                                         session::share_text(std::move(on_connect)), port};
}

// Every file under `dir` whose bytes hold `secret`.
std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::string& secret) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && test::read_text_file(entry.path()).find(secret) != std::string::npos) {
      out.push_back(entry.path().string());
    }
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

session::RuntimeAction submit(std::string text) {
  return session::RuntimeAction::SubmitLine{session::share_text(std::move(text))};
}

class LoginSequenceTest : public test::TempHome {
 protected:
  LoginSequenceTest() {
    std::filesystem::create_directories(home() / "srv" / "logs");
    // The harness's session is of profile "Hero" on server "srv".
    std::filesystem::create_directories(home() / "srv" / "profiles" / "Hero");
    harness.inner().logging_enabled = true;
    asio::co_spawn(
        harness.io(), [this]() -> asio::awaitable<void> { outcome = co_await runtime::run(harness.inner()); },
        asio::detached);
  }

  bool run_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      harness.io().run_one_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // Ends the session and returns everything it showed and logged.
  void finish() {
    harness.post(session::RuntimeAction::Shutdown{});
    ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
    harness.inner().log.flush_log();
    shown = test::render_batches(harness.take_events());
    ASSERT_TRUE(harness.inner().log.has_writer());
    logged = test::read_text_file(harness.inner().log.path());
  }

  // Connects to `port` and waits until the login ended and the connection
  // is down again, the server having seen `lines` lines in all.
  void log_in_once(std::uint16_t port, const std::string& on_connect, const std::string& typed,
                   const LoginServer& server, std::size_t lines) {
    harness.post(connect_to(port, on_connect, {"hunter2"}));
    if (!typed.empty()) harness.post(submit(typed));
    ASSERT_TRUE(run_until([&] { return server.transcript().size() >= lines; }))
        << ::testing::PrintToString(server.transcript());
    ASSERT_TRUE(run_until([&] { return !harness.inner().login && harness.inner().held_submissions.empty(); }));
    harness.post(session::RuntimeAction::Disconnect{});
    ASSERT_TRUE(run_until([&] { return !harness.inner().connection->server_echoes()->load(); }));
  }

  std::filesystem::path memory_file() const { return home() / "srv" / "profiles" / "Hero" / ".login_prompts"; }

  test::RuntimeHarness harness{korvel_home()};
  std::optional<RunOutcome> outcome;
  std::string shown;
  std::string logged;
};

// The same login and typed command against each lineage: the lines reach
// the server at its prompts, the password is in neither the pane nor the
// log, and the command typed at once waits for the login.
TEST_F(LoginSequenceTest, EachLineGoesAtItsPromptAndTypedCommandsFollow) {
  struct Case {
    const char* name;
    LoginServer::Kind kind;
    std::string on_connect;
    std::string typed;
    std::vector<std::string> transcript;
  };
  const Case cases[] = {
      {"diku: name, password, reconnect", LoginServer::Kind::Diku, "Hero\nhunter2", "look",
       {"name Hero", "password hunter2", "command look"}},
      {"mush: a welcome without a prompt", LoginServer::Kind::Mush, "connect Hero hunter2", "WHO",
       {"login connect Hero hunter2", "command WHO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginServer server({.kind = c.kind});
    harness.post(connect_to(server.port(), c.on_connect, {"hunter2"}));
    harness.post(submit(c.typed));
    ASSERT_TRUE(run_until([&] { return server.transcript().size() >= c.transcript.size(); }))
        << ::testing::PrintToString(server.transcript());
    EXPECT_EQ(server.transcript(), c.transcript);
    EXPECT_TRUE(server.logged_in());
    // Ready is told by the server going quiet, long before the fallback.
    EXPECT_LT(server.first_answer_after(), telnet::Connection::kOnConnectLimit);
    harness.post(session::RuntimeAction::Disconnect{});
    ASSERT_TRUE(run_until([&] { return !harness.inner().login && !harness.inner().connection->server_echoes()->load(); }));
  }
  finish();
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_EQ(shown.find("Huh?"), std::string::npos) << shown;
  EXPECT_NE(logged.find("connect Hero ********"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Reconnecting."), std::string::npos) << logged;
}

// A login that cannot go on (no server, or the user disconnects before its
// first line) lets the held commands go instead of keeping them forever.
TEST_F(LoginSequenceTest, HeldCommandsGoOnWhenTheLoginCannot) {
  {
    const test::ClosedPort closed;
    harness.post(connect_to(closed.port(), "Hero\nhunter2", {"hunter2"}));
    harness.post(submit("look"));
    ASSERT_TRUE(run_until([&] {
      const auto& lines = harness.inner().output.emitted_lines();
      return std::any_of(lines.begin(), lines.end(), [](const auto& e) { return e.line->text == "look"; });
    }));
    EXPECT_TRUE(harness.inner().held_submissions.empty());
  }
  {
    // The user ends the connection while the server still detects the client.
    LoginServer server({.kind = LoginServer::Kind::Diku, .detecting = std::chrono::seconds(3)});
    harness.post(connect_to(server.port(), "Hero\nhunter2", {"hunter2"}));
    harness.post(submit("look"));
    ASSERT_TRUE(run_until([&] { return harness.inner().held_submissions.size() == 1; }));
    harness.post(session::RuntimeAction::Disconnect{});
    ASSERT_TRUE(run_until([&] { return !harness.inner().login && harness.inner().held_submissions.empty(); }));
    EXPECT_TRUE(server.transcript().empty());
  }
  finish();
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
}


// Each lineage as its real servers behave, three logins in a row with the
// same profile (the later ones with what the first learnt): the character
// logs in each time, every line at its own prompt, a command typed at once
// goes after the login and is shown, and the password is in no pane, log or
// file of the home.
TEST_F(LoginSequenceTest, EveryShapeLogsInEveryTime) {
  struct Case {
    const char* name;
    LoginServer::Kind kind;
    std::string on_connect;
    std::string typed;
    std::vector<std::string> transcript;  // of one login
  };
  const Case cases[] = {
      {"circle: a whole line, 1.4 s of detection, an open name prompt", LoginServer::Kind::Circle,
       "Hero\nhunter2\n", "look", {"name Hero", "password hunter2", "return ", "command look"}},
      {"merc: EOR prompts, a link-dead reconnect", LoginServer::Kind::Merc, "Hero\nhunter2", "look",
       {"name Hero", "password hunter2", "command look"}},
      {"mush: a 7 ms welcome of whole lines", LoginServer::Kind::Mush, "connect Hero $PASSWORD", "WHO",
       {"login connect Hero hunter2", "command WHO"}},
      {"modern: every option offered at once", LoginServer::Kind::Modern, "Hero\nhunter2", "look",
       {"name Hero", "password hunter2", "command look"}},
  };
  constexpr int kLogins = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginServer server({.kind = c.kind});
    std::string on_connect = c.on_connect;
    if (auto at = on_connect.find("$PASSWORD"); at != std::string::npos) on_connect.replace(at, 9, "hunter2");
    std::vector<std::string> expected;
    for (int n = 1; n <= kLogins; ++n) {
      SCOPED_TRACE(n);
      expected.insert(expected.end(), c.transcript.begin(), c.transcript.end());
      log_in_once(server.port(), on_connect, c.typed, server, expected.size());
      EXPECT_EQ(server.transcript(), expected);
      EXPECT_EQ(server.logins(), n);
      // The line goes well within the MUSH's patience, and long before the
      // limit elsewhere.
      EXPECT_LT(server.first_answer_after(), std::chrono::seconds(3));
    }
  }
  finish();
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  EXPECT_EQ(files_holding(home(), "hunter2"), std::vector<std::string>{});
  EXPECT_EQ(shown.find("Huh?"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Did I get that right"), std::string::npos) << shown;
  // Each typed command was shown as it went.
  EXPECT_EQ(count_of(shown, "A(look)"), static_cast<std::size_t>(3 * kLogins)) << shown;
  EXPECT_EQ(count_of(shown, "A(WHO)"), static_cast<std::size_t>(kLogins)) << shown;
}

// A command typed during the login goes once the server has shown its echo
// again after the password, so its echo shows, below what the login got.
TEST_F(LoginSequenceTest, CommandTypedDuringTheLoginIsShownAfterIt) {
  LoginServer server({.kind = LoginServer::Kind::Diku, .detecting = std::chrono::milliseconds(100)});
  log_in_once(server.port(), "Hero\nhunter2", "look", server, 3);
  EXPECT_EQ(server.transcript(), (std::vector<std::string>{"name Hero", "password hunter2", "command look"}));
  finish();
  const auto reconnecting = shown.find("Reconnecting.");
  const auto look = shown.find("A(look)");
  ASSERT_NE(reconnecting, std::string::npos) << shown;
  ASSERT_NE(look, std::string::npos) << shown;
  EXPECT_LT(reconnecting, look) << shown;
  EXPECT_EQ(count_of(shown, "A(look)"), 1U) << shown;
}

// A server that hid its echo for the password once is waited for again: on
// a later login it looks the name up for 1.5 s after a whole line, dropping
// what arrives, and the password still goes at its hidden prompt. When a
// server stops hiding it, the login stops before the password (with a word
// in the pane) and forgets, so the next login goes by the quiet alone.
TEST_F(LoginSequenceTest, PasswordWaitsForTheHiddenEchoItHadBefore) {
  const std::vector<std::string> login = {"name Hero", "password hunter2"};
  {
    LoginServer first({.kind = LoginServer::Kind::Diku, .detecting = std::chrono::milliseconds(100)});
    log_in_once(first.port(), "Hero\nhunter2", "", first, 2);
    EXPECT_EQ(first.transcript(), login);
  }
  ASSERT_TRUE(std::filesystem::exists(memory_file()));
  {
    LoginServer slow({.kind = LoginServer::Kind::Diku,
                      .detecting = std::chrono::milliseconds(100),
                      .checking_name = std::chrono::milliseconds(1500)});
    log_in_once(slow.port(), "Hero\nhunter2", "", slow, 2);
    EXPECT_EQ(slow.transcript(), login);
    EXPECT_TRUE(slow.wait_logins(1));
  }
  {
    LoginServer open({.kind = LoginServer::Kind::Diku,
                      .detecting = std::chrono::milliseconds(100),
                      .hides_password = false});
    log_in_once(open.port(), "Hero\nhunter2", "", open, 1);
    EXPECT_EQ(open.transcript(), std::vector<std::string>{"name Hero"});
    EXPECT_FALSE(open.logged_in());
    EXPECT_FALSE(std::filesystem::exists(memory_file()));
    log_in_once(open.port(), "Hero\nhunter2", "", open, 3);
    EXPECT_EQ(open.transcript(), (std::vector<std::string>{"name Hero", "name Hero", "password hunter2"}));
    EXPECT_TRUE(open.wait_logins(1));
  }
  finish();
  EXPECT_NE(shown.find("The login stopped before its line 2"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_EQ(files_holding(home(), "hunter2"), std::vector<std::string>{});
}

// A line typed at the server's hidden password prompt: when the profile's
// login holds no password it answers that prompt at once, unshown; when the
// login's own password is still to go, the typed command waits for it and
// for the echo to come back, and is shown then.
TEST_F(LoginSequenceTest, LineTypedAtTheHiddenPromptGoesOnlyWhereTheLoginLeavesIt) {
  struct Case {
    const char* name;
    std::string on_connect;
    std::string typed;
    std::vector<std::string> transcript;
    std::size_t typed_shown;
  };
  const Case cases[] = {
      {"the login sends the name only", "Hero", "hunter2", {"name Hero", "password hunter2"}, 0},
      {"the login sends the password too", "Hero\nhunter2", "look",
       {"name Hero", "password hunter2", "command look"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoginServer server({.kind = LoginServer::Kind::Diku, .detecting = std::chrono::milliseconds(100)});
    harness.post(connect_to(server.port(), c.on_connect, {"hunter2"}));
    ASSERT_TRUE(run_until([&] { return harness.inner().server_echoes(); }));
    harness.post(submit(c.typed));
    ASSERT_TRUE(run_until([&] { return server.transcript().size() >= c.transcript.size(); }))
        << ::testing::PrintToString(server.transcript());
    ASSERT_TRUE(run_until([&] { return !harness.inner().login && harness.inner().held_submissions.empty(); }));
    EXPECT_EQ(server.transcript(), c.transcript);
    EXPECT_TRUE(server.wait_logins(1));
    harness.post(session::RuntimeAction::Disconnect{});
    ASSERT_TRUE(run_until([&] { return !harness.inner().connection->server_echoes()->load(); }));
    EXPECT_EQ(count_of(test::render_batches(harness.take_events()), "A(" + c.typed + ")"), c.typed_shown);
  }
  finish();
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
}

// A server that shows back what it was sent as the password, here taken for
// a new character's name, has it masked in the pane and in the log, prompt
// and whole line alike.
TEST_F(LoginSequenceTest, PasswordTheServerShowsBackIsMasked) {
  LoginServer server({.kind = LoginServer::Kind::Circle});
  harness.post(connect_to(server.port(), "hunter2\nN", {"hunter2"}));
  ASSERT_TRUE(run_until([&] { return server.transcript().size() >= 1 && !harness.inner().login; }));
  ASSERT_TRUE(run_until([&] { return server.sent().find("what IS it") != std::string::npos; }));
  EXPECT_EQ(server.transcript(), std::vector<std::string>{"huh hunter2"});
  harness.post(session::RuntimeAction::Disconnect{});
  finish();
  EXPECT_NE(server.sent().find("Did I get that right, hunter2 (Y/N)?"), std::string::npos);
  EXPECT_NE(shown.find("Did I get that right, ******** (Y/N)?"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
  EXPECT_NE(logged.find("Did I get that right, ******** (Y/N)?"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
}

}  // namespace
}  // namespace korvel::runtime
