// A module's triggers and aliases in a whole session with the program's
// engine factory, on loopback: the handles and registries answer for what
// the module made from the moment each call returns, and a RegExp's flags
// reach the matcher (or are refused with a message) rather than being dropped.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "cloud/api/credential_source.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using session::share_text;
using Step = test::ScriptedTelnetServer::Step;

// The test below compares these echoes word for word, so a changed name, pattern or order of
// statements changes the expected text. Each echo reads the registries in the same run that made
// the automations, with no wait in between. `hello` is switched off and on again before the
// server's lines come, since a disabled trigger would not answer them.
constexpr std::string_view kMain = R"ts(import { aliases, createAlias, createTrigger, echo, send, triggers } from "korvel:core";

const hello = createTrigger(/^ok: HELLO$/i, () => {
  echo(`fired ${triggers.exists("broken")} ${triggers.list().join()}`);
  send("heard hello");
}, { name: "hello" });
const quiet = createTrigger("^never$", "x", { name: "quiet", enabled: false });
const greet = createAlias(/^GREET$/i, "say hi", { name: "greet" });
echo(`made ${triggers.exists("hello")} ${hello.enabled} ${hello.pattern} ${triggers.list().join()} ${quiet.enabled} ${aliases.exists("greet")} ${greet.pattern}`);
quiet.delete();
hello.enabled = false;
echo(`changed ${triggers.list().join()} ${hello.enabled}`);
hello.enabled = true;
createTrigger(/^multi: on$/m, () => { send("heard multi"); }, { name: "multi" });
createTrigger(/^dotall: a.b$/s, () => { send("heard dotall"); }, { name: "dotall" });
createTrigger(/^caf.: \p{L}+$/u, () => { send("heard unicode"); }, { name: "unicode" });
try {
  createTrigger(/^x$/g, "y");
} catch (e) {
  echo(`refused ${(e as Error).message}`);
}
// A pattern the matcher refuses shows as made until the runtime refused it.
createTrigger("^(unclosed", "y", { name: "broken" });
echo(`broken ${triggers.exists("broken")}`);
)ts";

class ScriptAutomationReadsE2eTest : public test::TempHome {
 protected:
  void SetUp() override {
    // The output stream creates the file but no folders, so the folders come first.
    std::filesystem::create_directories(home() / "srv" / "modules");
    // The temporary stream closes at the end of this statement, so the module is complete on disk
    // before a test spawns its session.
    std::ofstream(home() / "srv" / "modules" / "main.ts") << kMain;
  }

  // The server name `srv` matches the folder that SetUp writes the module into.
  std::shared_ptr<const runtime::SessionParams> params() {
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = 8911,
        .home = korvel_home(),
        .server = share_text("srv"),
        .character = share_text("Hero"),
        .subtext = share_text(""),
        .widget_reset = {},
        // No registry is reached: the module imports no package.
        .engine_factory = program_engine_factory(korvel_home(), "http://127.0.0.1:9", cloud::api::CredentialSource{}),
    });
  }
};

TEST_F(ScriptAutomationReadsE2eTest, HandlesAnswerAtOnceAndFlagsReachTheMatcher) {
  test::ShownSession shown(runtime::spawn(params()));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // The `i` flag shows up as a `(?i)` prefix in the pattern read back. `quiet` is listed although
  // it was made disabled.
  EXPECT_TRUE(shown.wait_for("made true true (?i)^ok: HELLO$ hello,quiet false true (?i)^GREET$")) << shown.text();
  // `quiet` has left the list after its delete, and `hello` reads back the false just assigned.
  EXPECT_TRUE(shown.wait_for("changed hello false")) << shown.text();
  // The module catches this error; uncaught, it would end the run before `broken` is made.
  EXPECT_TRUE(shown.wait_for(
      "refused Pattern /^x$/g: the flag \"g\" is not supported (triggers and aliases take i, m, s and u)"))
      << shown.text();
  EXPECT_TRUE(shown.wait_for("broken true")) << shown.text();

  // The server starts once the module's echoes were seen, so the triggers exist before its lines
  // arrive. `\xc3\xa9` is é in UTF-8: two bytes that the single `.` of `caf.` has to match as one
  // character.
  test::ServerThread server({Step::send("ok: hello\r\nmulti: on\r\ndotall: a-b\r\ncaf\xc3\xa9: \xc3\xa9t\xc3\xa9\r\n"),
                             Step::await_client_close()});
  ASSERT_TRUE(session::post_action(
      *actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()}));
  // `broken` answered true right after its creation and is gone by now. The names come sorted, not
  // in the order of creation, which was hello, multi, dotall, unicode.
  EXPECT_TRUE(shown.wait_for("fired false dotall,hello,multi,unicode")) << shown.text();
  for (const char* sent : {"heard hello\r\n", "heard multi\r\n", "heard dotall\r\n", "heard unicode\r\n"}) {
    EXPECT_TRUE(server.wait_sent(sent)) << sent << server.sent_by_client();
  }
  // The alias pattern is `^GREET$`, so the lower-case command expands only if the `i` flag reached
  // the matcher.
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::ProcessCommand{share_text("greet")}));
  EXPECT_TRUE(server.wait_sent("say hi\r\n")) << server.sent_by_client();

  (void)session::post_action(*actions, RuntimeAction::Shutdown{});
  for (auto& t : runtime::registry::take_runtime_threads()) {
    // A plain join has no time limit; run in a task, it can be waited on for 20 seconds and
    // reported as a failure.
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the runtime thread did not end";
  }
}

}  // namespace
}  // namespace korvel::session_engine
