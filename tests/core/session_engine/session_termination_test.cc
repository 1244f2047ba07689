// A session whose script never returns still ends: its shutdown handle and
// the registry's shutdown at exit end the running JavaScript from their own
// thread, wherever it runs (a module's top level while the engine is being
// built, a timer, a trigger body, a debugger pause), and a reload behind a
// runaway script still builds a working engine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/inspector/devtools_client.h"
#include "support/log_capture.h"
#include "support/runtime_harness.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using namespace std::chrono_literals;
using session::RuntimeAction;
using session::share_text;
using session::SessionEvent;

constexpr auto kPatience = 15s;
// Far beyond the patience: a script that ends in time was ended by the
// shutdown, not by its watchdog.
constexpr script::js_runtime::ScriptTimeLimits kFarLimits{40s, 40s};

// The interface's end of a session, waiting less than the scripts' limits.
class Ui : public test::ShownSession {
 public:
  explicit Ui(session::EventReceiver receiver) : ShownSession(std::move(receiver), kPatience) {}
};

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class SessionTerminationTest : public test::TempHome {
 protected:
  // A case that stopped half-way leaves no session behind for the next.
  void TearDown() override {
    runtime::registry::shut_down_all();
    (void)threads_end();
  }

  runtime::Spawned start(session::SessionId id, const std::string& main_js, script::js_runtime::ScriptTimeLimits limits,
                         const std::string& server = "srv") {
    test::write_text_file(home() / server / "modules" / "main.js", main_js);
    EngineServices services;
    services.limits = limits;
    return runtime::spawn_session(std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = std::make_shared<const std::string>(server),
        .character = std::make_shared<const std::string>("Hero"),
        .subtext = std::make_shared<const std::string>(""),
        .widget_reset = {},
        .engine_factory = make_session_engine_factory(std::move(services)),
    }));
  }

  // Whether the console printed `text` `times` times since the capture was made.
  static bool wait_logged(const test::LogCapture& log, const std::string& text, std::size_t times = 1) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      const std::string logged = log.text();
      std::size_t n = 0;
      for (auto at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) ++n;
      if (n >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Whether every runtime thread ended within the patience; either way they
  // are all joined before it returns (a failed case waits for the limits).
  // `meanwhile` runs once the wait is over, joined or not.
  static bool threads_end(const std::function<void()>& meanwhile = {}) {
    auto threads = runtime::registry::take_runtime_threads();
    auto joined = std::async(std::launch::async, [&threads] {
      for (auto& t : threads) t.join();
    });
    const bool ended = joined.wait_for(kPatience) == std::future_status::ready;
    if (meanwhile) meanwhile();
    joined.wait();
    return ended;
  }

  static RuntimeAction add_trigger(std::string pattern, std::string body) {
    config::TriggerDefinition trigger;
    trigger.patterns = std::vector<std::string>{std::move(pattern)};
    trigger.script = std::move(body);
    trigger.language = config::ScriptLang::JS;
    return RuntimeAction::AddTrigger{trigger,           session::Origin(), std::nullopt, std::nullopt,
                                     share_text("t"), session::IsolateId::main()};
  }

  static RuntimeAction incoming(std::string text) {
    return RuntimeAction::IncomingLine{
        lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()))};
  }
};

// Where the script loops: each case starts it and says what the console
// prints once the loop has begun.
struct Runaway {
  const char* where;
  const char* main_js;
  const char* trigger_body;  // run by a line once the runtime is ready
};

TEST_F(SessionTerminationTest, ShutdownEndsAScriptThatNeverReturns) {
  const Runaway cases[] = {
      {"a module's top level", "console.log('looping now'); for (;;) {}\n", nullptr},
      {"a timer callback", "setTimeout(() => { console.log('looping now'); for (;;) {} }, 0);\n", nullptr},
      {"a trigger body", "console.log('main loaded');\n", "console.log('looping now'); for (;;) {}"},
  };
  session::SessionId id = 8901;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    test::LogCapture log;
    auto spawned = start(id, c.main_js, kFarLimits);
    Ui ui(std::move(spawned.events));
    if (c.trigger_body != nullptr) {
      auto actions = ui.actions();
      ASSERT_TRUE(actions);
      ASSERT_TRUE(session::post_action(*actions, add_trigger("^loop$", c.trigger_body)));
      ASSERT_TRUE(session::post_action(*actions, incoming("loop")));
    }
    ASSERT_TRUE(wait_logged(log, "looping now")) << log.text();

    spawned.shutdown.shut_down();
    EXPECT_TRUE(threads_end()) << "the runtime thread waited on the script";
    // The end is reported as for any session: unregistered, every sender gone.
    EXPECT_FALSE(runtime::registry::get_runtime(id).has_value());
    EXPECT_TRUE(ui.ended()) << ui.text();
    ++id;
  }
}

// A DevTools client holds a trigger's script paused at `debugger`; the
// session's shutdown ends the pause as it ends a running script.
TEST_F(SessionTerminationTest, ShutdownEndsADebuggerPause) {
  ScopedEnv inspector("KORVEL_SCRIPT_INSPECTOR", "1");
  constexpr session::SessionId kId = 8911;
  auto spawned = start(kId, "console.log('main loaded');\n", kFarLimits);
  Ui ui(std::move(spawned.events));
  auto actions = ui.actions();
  ASSERT_TRUE(actions);
  const auto at = runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(at);
  const std::string host = "127.0.0.1:" + std::to_string(at->port());
  auto list = nlohmann::json::parse(script::inspector::test::http_get(*at, "/json", host).body, nullptr, false);
  ASSERT_TRUE(list.is_array() && !list.empty()) << list.dump();
  const std::string url = list[0].value("webSocketDebuggerUrl", "");
  ASSERT_TRUE(url.starts_with("ws://" + host)) << url;
  const std::string path = url.substr(("ws://" + host).size());

  std::mutex mutex;
  std::condition_variable changed;
  bool enabled = false, paused = false, release = false;
  std::thread front_end([&] {
    script::inspector::test::DevtoolsClient client;
    const bool open = client.connect(*at, path, host) == 101 && !client.call("Debugger.enable").is_null();
    {
      std::lock_guard lock(mutex);
      enabled = true;
    }
    changed.notify_all();
    const bool hit = open && !client.wait_for("Debugger.paused").is_null();
    std::unique_lock lock(mutex);
    paused = hit;
    changed.notify_all();
    // Stays attached, holding the pause, until the test has seen the end:
    // a client that leaves lets the script go on by itself.
    changed.wait(lock, [&] { return release; });
    client.close();
  });
  auto let_go = [&] {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
  };
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return enabled; });
  }
  ASSERT_TRUE(session::post_action(*actions, add_trigger("^stop$", "debugger; console.log('went on');")));
  ASSERT_TRUE(session::post_action(*actions, incoming("stop")));
  bool held = false;
  {
    std::unique_lock lock(mutex);
    held = changed.wait_for(lock, kPatience, [&] { return paused; }) && paused;
  }
  if (!held) {
    let_go();
    front_end.join();
    spawned.shutdown.shut_down();
    (void)threads_end();
    FAIL() << "the script did not pause: " << ui.text();
  }

  spawned.shutdown.shut_down();
  EXPECT_TRUE(threads_end(let_go)) << "the runtime thread stayed in the debugger pause";
  front_end.join();
  EXPECT_FALSE(runtime::registry::get_runtime(kId).has_value());
  EXPECT_TRUE(ui.ended());
}

// At exit the registry ends every live session, one that nobody closed and
// whose script loops included, so joining the runtime threads returns.
TEST_F(SessionTerminationTest, TheRegistrysShutdownAtExitEndsLoopingSessions) {
  test::LogCapture log;
  auto looping = start(8921, "setTimeout(() => { console.log('looping now'); for (;;) {} }, 0);\n", kFarLimits);
  auto idle = start(8922, "console.log('main loaded');\n", kFarLimits, "other");
  Ui looping_ui(std::move(looping.events));
  Ui idle_ui(std::move(idle.events));
  ASSERT_TRUE(idle_ui.actions());
  ASSERT_TRUE(wait_logged(log, "looping now")) << log.text();

  runtime::registry::shut_down_all();
  EXPECT_TRUE(threads_end()) << "a runtime thread did not end";
  EXPECT_TRUE(runtime::registry::session_ids().empty());
  EXPECT_TRUE(looping_ui.ended());
  EXPECT_TRUE(idle_ui.ended());
}

// A reload queued behind a trigger that loops waits for the call's limit;
// the engine it builds then runs scripts as the first one did.
TEST_F(SessionTerminationTest, AReloadBehindALoopingScriptBuildsAWorkingEngine) {
  test::LogCapture log;
  constexpr script::js_runtime::ScriptTimeLimits kShortCall{5s, 300ms};
  auto spawned = start(8931, "console.log('engine built');\n", kShortCall);
  Ui ui(std::move(spawned.events));
  auto actions = ui.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(session::post_action(*actions, add_trigger("^loop$", "console.log('looping now'); for (;;) {}")));
  ASSERT_TRUE(session::post_action(*actions, incoming("loop")));
  ASSERT_TRUE(wait_logged(log, "looping now")) << log.text();
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));

  EXPECT_TRUE(ui.wait_for("script call ran longer than 300 ms and was stopped")) << ui.text();
  EXPECT_TRUE(ui.wait_for("Reloading scripts...")) << ui.text();
  ASSERT_TRUE(wait_logged(log, "engine built", 2)) << log.text();
  // The new engine's main isolate runs a new trigger's body.
  ASSERT_TRUE(ui.wait_for("Loaded 1 script module.", 2)) << ui.text();
  ASSERT_TRUE(session::post_action(*actions, add_trigger("^again$", "console.log('the new engine ran it')")));
  ASSERT_TRUE(session::post_action(*actions, incoming("again")));
  EXPECT_TRUE(wait_logged(log, "the new engine ran it")) << log.text();

  spawned.shutdown.shut_down();
  EXPECT_TRUE(threads_end());
}

}  // namespace
}  // namespace korvel::session_engine
