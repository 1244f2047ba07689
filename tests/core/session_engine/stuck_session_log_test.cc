// A session whose trigger's script is stuck inside work the engine cannot
// interrupt (a typed array of 2^26 numbers sorted) still keeps its log: once
// the session is reported unresponsive, the network side writes what the
// runtime had and every line the server sent after, each line once.

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using namespace std::chrono_literals;
using session::RuntimeAction;
using session::share_text;
using Step = test::ScriptedTelnetServer::Step;

constexpr std::string_view kMain = R"js(
import { createTrigger, echo } from "korvel:core";
// Made while the module loads, under the loading limit: 2^16 numbers and
// copies of them.
const numbers = new Uint32Array(2 ** 26);
let seed = 12345;
for (let i = 0; i < 1 << 16; i++) { seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5; numbers[i] = seed; }
for (let k = 1 << 16; k < numbers.length; k *= 2) numbers.copyWithin(k, 0, k);
createTrigger("^stall$", () => {
  numbers.sort();  // a typed array's own order, in one builtin step termination cannot reach
  echo("stall over");
});
)js";

std::string log_text(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) return test::read_text_file(entry.path());
  return {};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using StuckSessionLogTest = test::TempHome;

TEST_F(StuckSessionLogTest, TheNetworkSideWritesTheLogOnceTheRuntimeIsStuck) {
  test::write_text_file(home() / "settings.json", R"({"logging": {"enabled": true}})");
  const auto logs = home() / "srv" / "logs";
  std::filesystem::create_directories(logs);
  test::write_text_file(home() / "srv" / "modules" / "main.js", std::string(kMain));
  test::ServerThread server({Step::send("before the stall\r\nstall\r\n"), Step::pause(100),
                             Step::send("after 1\r\nafter 2\r\nHP 10> "), Step::pause(100),
                             Step::send("\r\nafter 3\r\n"), Step::await_client_close()});

  EngineServices services;
  services.limits.call = 200ms;
  auto params = std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      .id = 8911,
      .home = korvel_home(),
      .server = share_text("srv"),
      .character = share_text("Hero"),
      .subtext = share_text(""),
      .widget_reset = {},
      .engine_factory = make_session_engine_factory(std::move(services)),
  });
  test::ShownSession shown(runtime::spawn(params), 60s);
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();
  ASSERT_TRUE(session::post_action(
      *actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()}));

  // The sort runs for seconds past the call limit; the watchdog reports it
  // unresponsive 3 s after the limit, and the log fills while it still runs.
  std::string text;
  for (const auto end = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < end && text.find("after 3\n") == std::string::npos;
       std::this_thread::sleep_for(50ms)) {
    text = log_text(logs);
  }
  const auto first = text.find("before the stall");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.substr(first), "before the stall\nstall\nafter 1\nafter 2\nHP 10> \nafter 3\n") << text;
  EXPECT_EQ(shown.text().find("stall over"), std::string::npos) << "the sort ended before the log was handed over";

  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(60s), std::future_status::ready);
  }
  // What the runtime mirrored once the sort ended is not written again.
  text = log_text(logs);
  for (const char* line : {"before the stall\n", "\nstall\n", "after 1\n", "after 2\n", "after 3\n"}) {
    EXPECT_EQ(count(text, line), 1u) << line << " in\n" << text;
  }
}

}  // namespace
}  // namespace korvel::session_engine
