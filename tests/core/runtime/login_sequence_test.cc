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

session::RuntimeAction submit(std::string text) {
  return session::RuntimeAction::SubmitLine{session::share_text(std::move(text))};
}

class LoginSequenceTest : public test::TempHome {
 protected:
  LoginSequenceTest() {
    std::filesystem::create_directories(home() / "srv" / "logs");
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

}  // namespace
}  // namespace korvel::runtime
