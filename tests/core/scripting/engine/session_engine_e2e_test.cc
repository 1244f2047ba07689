// A whole session with its script engine: `session::spawn_session` with the
// engine factory, its real runtime thread and a scripted telnet server on
// 127.0.0.1. The user's main module runs at start, a trigger with a script
// body answers the server, and a reload builds a new engine.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/scripting/engine/session_engine_factory.h"
#include "support/runtime_harness.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"

namespace korvel::scripting {
namespace {

using runtime::RuntimeAction;
using runtime::share_text;
using session::SessionEvent;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;

constexpr auto kPatience = std::chrono::seconds(20);

// What the interface would show: every batch's updates, in order.
class Shown {
 public:
  explicit Shown(session::EventReceiver receiver) : receiver_(std::move(receiver)) {
    receiver_.set_on_ready([this] { pull(); });
    pull();
  }
  bool wait_for(const std::string& text, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      std::size_t n = 0;
      for (auto at = shown_.find(text); at != std::string::npos; at = shown_.find(text, at + 1)) ++n;
      return n >= times;
    });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // The callback links of every line shown so far.
  std::vector<lines::LinkAction::Callback> callback_links() {
    std::lock_guard lock(mutex_);
    return links_;
  }
  std::optional<runtime::ActionSender> actions() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return actions_.has_value(); });
    return actions_;
  }

 private:
  void pull() {
    std::lock_guard pulling(pull_mutex_);
    while (auto tagged = receiver_.try_receive()) {
      std::lock_guard lock(mutex_);
      if (const auto* b = tagged->event.get_if<SessionEvent::BufferUpdates>()) {
        shown_ += test::render_updates(*b->updates) + " ";
        for (const auto& update : *b->updates) {
          if (!update.line) continue;
          for (const auto& span : update.line->links) {
            if (const auto* cb = std::get_if<lines::LinkAction::Callback>(&span.action.value)) links_.push_back(*cb);
          }
        }
      } else if (const auto* ready = tagged->event.get_if<SessionEvent::RuntimeReady>()) {
        actions_ = ready->actions;
      }
      changed_.notify_all();
    }
  }
  std::mutex pull_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string shown_;
  std::optional<runtime::ActionSender> actions_;
  std::vector<lines::LinkAction::Callback> links_;
  session::EventReceiver receiver_;
};

class SessionEngineE2eTest : public test::TempHome {
 protected:
  void shut_down(const runtime::ActionSender& actions) {
    ASSERT_TRUE(runtime::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : session::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(SessionEngineE2eTest, TheMainModuleRunsAndAScriptTriggerAnswersTheServer) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo } from \"korvel:core\";\necho(\"main module loaded\");\n");
  ServerThread server({Step::send("ping bob\r\n"), Step::receive(10), Step::await_client_close()});

  auto params = std::make_shared<const session::SessionParams>(session::SessionParams{
      .id = 8801,
      .home = korvel_home(),
      .server = std::make_shared<const std::string>("srv"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>(""),
      .widget_reset = {},
      .engine_factory = make_session_engine_factory({}),
  });
  Shown shown(session::spawn(params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  EXPECT_TRUE(shown.wait_for("main module loaded")) << shown.text();
  EXPECT_TRUE(shown.wait_for("Loaded 1 script module.")) << shown.text();

  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"^ping (\\w+)$"};
  trigger.script = "send(`pong ${matches[1]}`)";
  trigger.language = config::ScriptLang::JS;
  ASSERT_TRUE(runtime::post_action(*actions, RuntimeAction::AddTrigger{trigger, runtime::Origin(), std::nullopt,
                                                                       std::nullopt, share_text("pinger"),
                                                                       runtime::IsolateId::main()}));
  RuntimeAction::Connect connect{share_text("127.0.0.1"), runtime::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(runtime::post_action(*actions, std::move(connect)));

  EXPECT_TRUE(server.wait_sent("pong bob\r\n")) << server.sent_by_client();
  EXPECT_TRUE(shown.wait_for("ping bob")) << shown.text();

  // A reload builds the engine anew: the main module runs again.
  ASSERT_TRUE(runtime::post_action(*actions, RuntimeAction::Reload{}));
  EXPECT_TRUE(shown.wait_for("Reloading scripts...")) << shown.text();
  EXPECT_TRUE(shown.wait_for("main module loaded", 2)) << shown.text();
  shut_down(*actions);
}

// A click on a link the user's module echoed calls the handler behind it
// with the modifier keys; the handler's send reaches the server. A link
// minted by the engine before a reload finds nothing afterwards.
TEST_F(SessionEngineE2eTest, AClickOnAScriptsLinkCallsItsHandler) {
  test::write_text_file(home() / "srv" / "modules" / "main.js",
                        "import { echo, send, style, link } from \"korvel:core\";\n"
                        "echo(style`Take it? ${link((e) => send(`take ${e.shift} ${e.ctrl}`))`yes`}`);\n");
  // "take true false\r\n", then "take true true\r\n".
  ServerThread server({Step::send("hello\r\n"), Step::receive(17), Step::receive(16), Step::await_client_close()});

  auto params = std::make_shared<const session::SessionParams>(session::SessionParams{
      .id = 8802,
      .home = korvel_home(),
      .server = std::make_shared<const std::string>("srv"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>(""),
      .widget_reset = {},
      .engine_factory = make_session_engine_factory({}),
  });
  Shown shown(session::spawn(params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("Take it? yes")) << shown.text();
  const auto links = shown.callback_links();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].session, 8802u);

  RuntimeAction::Connect connect{share_text("127.0.0.1"), runtime::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(runtime::post_action(*actions, std::move(connect)));
  ASSERT_TRUE(shown.wait_for("hello")) << shown.text();

  auto click = [&](const lines::LinkAction::Callback& link, bool ctrl) {
    auto [isolate, instance] = runtime::IsolateId::from_widget_token(*link.isolate_token);
    RuntimeAction::LinkCallback action;
    action.isolate = isolate;
    action.instance = instance;
    action.callback = link.callback;
    action.session = link.session;
    action.shift = true;
    action.ctrl = ctrl;
    return runtime::post_action(*actions, std::move(action));
  };
  ASSERT_TRUE(click(links[0], false));
  EXPECT_TRUE(server.wait_sent("take true false\r\n")) << server.sent_by_client() << " / " << shown.text();

  // After a reload the old link (clicked first) finds nothing; the new one
  // works. Sends keep their order, so once the new one's text arrived the
  // old one had its turn.
  ASSERT_TRUE(runtime::post_action(*actions, RuntimeAction::Reload{}));
  ASSERT_TRUE(shown.wait_for("Take it? yes", 2)) << shown.text();
  const auto after_reload = shown.callback_links();
  ASSERT_EQ(after_reload.size(), 2u);
  ASSERT_TRUE(click(links[0], false));
  ASSERT_TRUE(click(after_reload[1], true));
  EXPECT_TRUE(server.wait_sent("take true true\r\n")) << server.sent_by_client();
  const std::string sent = server.sent_by_client();
  EXPECT_EQ(sent.find("take true false"), sent.rfind("take true false")) << sent;
  shut_down(*actions);
}

}  // namespace
}  // namespace korvel::scripting
