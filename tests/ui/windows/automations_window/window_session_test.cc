// The Automations window and a real session of its server, as the program
// joins them: what the window saves and switches, the session runs after
// the reload the window asks for. The game is a loopback server that
// echoes every command back as a line, as many games do.

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "core/automation/manager.h"
#include "core/runtime/registry.h"
#include "core/runtime/saved_automations.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/hero_session.h"
#include "support/shown_session.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using session::RuntimeAction;
using session::share_text;
using namespace std::chrono_literals;
using namespace pattern_kind;

// Accepts one client; every line it sends comes back as a line after
// `delay`, and is kept.
class EchoGame {
 public:
  explicit EchoGame(std::chrono::milliseconds delay) : delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    socklen_t size = sizeof at;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoGame() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    if (client_ >= 0) ::close(client_);
  }
  std::uint16_t port() const { return port_; }
  // How often the client sent exactly this line.
  std::size_t count(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l == line ? 1 : 0;
    return n;
  }
  bool wait_count(const std::string& line, std::size_t at_least, std::chrono::milliseconds patience = 20s) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      if (count(line) >= at_least) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

 private:
  void serve() {
    client_ = ::accept(listener_, nullptr, nullptr);
    if (client_ < 0) return;
    const std::string greeting = "Welcome to the echo game.\r\n";
    (void)::send(client_, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    std::string pending;
    char buffer[4096];
    while (!stop_) {
      const auto got = ::recv(client_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Telnet negotiation is not a line of the game.
        std::erase_if(line, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c < 0x20; });
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(line);
        }
        std::this_thread::sleep_for(delay_);
        const std::string echo = line + "\r\n";
        (void)::send(client_, echo.data(), echo.size(), MSG_NOSIGNAL);
      }
    }
  }

  std::chrono::milliseconds delay_;
  int listener_ = -1;
  std::atomic<int> client_{-1};
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

class WindowAndSession : public AutomationsWindowTest {
 protected:
  ~WindowAndSession() override {
    if (actions_) (void)session::post_action(*actions_, RuntimeAction::Shutdown{});
    for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  }
  // Starts the session and plays on `game`, its saved automations posted
  // as the interface posts them.
  void start(EchoGame& game) {
    shown_.emplace(runtime::spawn(test::hero_session(9301, korvel_home(), session_engine::make_session_engine_factory({}))));
    actions_ = shown_->actions();
    ASSERT_TRUE(actions_);
    post_saved();
    ASSERT_TRUE(session::post_action(
        *actions_, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, game.port()}));
    ASSERT_TRUE(shown_->wait_for("Welcome to the echo game.")) << shown_->text();
  }
  void post_saved() {
    for (auto& saved : runtime::load_automation_actions(korvel_home(), "srv")) {
      ASSERT_TRUE(session::post_action(*actions_, std::move(saved)));
    }
  }
  // What the application does for the window's reload request.
  void apply(const std::vector<event::ReloadServer>& reloads) {
    ASSERT_FALSE(reloads.empty());
    ASSERT_TRUE(session::post_action(*actions_, RuntimeAction::Reload{}));
    ASSERT_TRUE(shown_->wait_ready(++readies_));
    post_saved();
  }
  void type(const std::string& command) {
    ASSERT_TRUE(session::post_action(*actions_, RuntimeAction::ProcessCommand{share_text(command)}));
  }
  void save_new_trigger(const char* name, const char* pattern, const char* body) {
    (void)settle(message::NewTrigger{});
    (void)update(w, message::EditorNameChanged{name});
    (void)update(w, message::SetTriggerPatternText{pattern, 0});
    (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, body, 0, 0}});
    ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U) << draft().error.value_or("");
  }

  std::optional<test::ShownSession> shown_;
  std::optional<session::ActionSender> actions_;
  std::size_t readies_ = 1;
};

TEST_F(WindowAndSession, AFolderSwitchedOffStopsItsTriggerAndAliasUntilSwitchedOnAgain) {
  (void)settle(message::NewFolder{});
  (void)update(w, message::FolderNameChanged{"combat"});
  (void)settle(message::SaveFolder{});
  save_new_trigger("flee", "^goblin$", "flee");
  (void)settle(message::NewAlias{});
  (void)update(w, message::EditorNameChanged{"k"});
  (void)update(w, message::AliasPatternChanged{"^k$"});
  (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "kill goblin", 0, 0}});
  ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U);
  ASSERT_EQ(config::load_aliases(korvel_home(), "srv")->at("k").package, "combat");

  (void)settle(message::OpenFolder{"combat"});
  const auto off = settle(message::ToggleOpenEnabled{});
  EchoGame game(0ms);
  start(game);
  ASSERT_FALSE(off.empty());
  // The game echoes "goblin"; the trigger would answer it with "flee".
  type("goblin");
  type("k");
  type("marker");
  ASSERT_TRUE(game.wait_count("marker", 1));
  ASSERT_TRUE(shown_->wait_for("marker", 2)) << "the echo of the last command";
  EXPECT_EQ(game.count("flee"), 0U);
  EXPECT_EQ(game.count("kill goblin"), 0U);
  EXPECT_EQ(game.count("k"), 1U);

  apply(settle(message::ToggleOpenEnabled{}));
  type("goblin");
  type("k");
  EXPECT_TRUE(game.wait_count("flee", 1));
  EXPECT_TRUE(game.wait_count("kill goblin", 1));
}

// A trigger answering the echo of what it sent stops when the user
// switches it off in the window, while the echoes are still coming. The
// game answers slower than any bound of the send guard.
TEST_F(WindowAndSession, SwitchingAnEchoingTriggerOffInTheWindowStopsIt) {
  save_new_trigger("loop", "^attack$", "attack");
  EchoGame game(150ms);
  start(game);
  type("attack");
  ASSERT_TRUE(game.wait_count("attack", 8));
  (void)settle(message::OpenScript{{"loop", std::nullopt}});
  apply(settle(message::ToggleOpenEnabled{}));
  ASSERT_FALSE(config::load_triggers(korvel_home(), "srv")->at("loop").enabled);
  // An echo still on its way may fire it once more before the reload.
  std::this_thread::sleep_for(400ms);
  const auto settled = game.count("attack");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(game.count("attack"), settled);
  EXPECT_EQ(shown_->text().find("echo guard"), std::string::npos);
}

// What each kind of body sends in answer to its own echo, at once or after
// an ordinary game's lag: the guard stops it within its bounds (50 commands
// in a second, 100 in ten), names it and the numbers in the session, and
// keeps it off in its file.
struct EchoLoop {
  std::string what;
  config::ScriptLang language;
  std::string body;
  bool through_alias = false;  // the body's command is an alias that sends "attack"
};

class EchoLoops : public WindowAndSession {
 protected:
  void save_loop(const EchoLoop& loop) {
    (void)settle(message::NewTrigger{});
    (void)update(w, message::EditorNameChanged{"loop"});
    (void)update(w, message::SetTriggerPatternText{"^attack$", 0});
    if (loop.language != config::ScriptLang::Plaintext) (void)update(w, message::SetScriptLanguage{loop.language});
    (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, loop.body, 0, 0}});
    ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U) << draft().error.value_or("");
    if (!loop.through_alias) return;
    (void)settle(message::NewAlias{});
    (void)update(w, message::EditorNameChanged{"a1"});
    (void)update(w, message::AliasPatternChanged{"^a1$"});
    (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "attack", 0, 0}});
    ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U) << draft().error.value_or("");
  }
};

TEST_F(EchoLoops, AnEchoLoopIsStoppedAtAnyPaceWhateverItsBody) {
  const EchoLoop loops[] = {
      {"text", config::ScriptLang::Plaintext, "attack"},
      {"text of two commands", config::ScriptLang::Plaintext, "attack;grin"},
      {"JavaScript", config::ScriptLang::JS, "send(\"attack\")"},
      {"a template through an alias", config::ScriptLang::Plaintext, "a1", true},
  };
  const std::chrono::milliseconds paces[] = {0ms, 30ms};
  for (const auto& loop : loops) {
    for (const auto pace : paces) {
      SCOPED_TRACE(fmt::format("{}, echoed after {} ms", loop.what, pace.count()));
      for (auto kind : {"aliases", "triggers"}) std::filesystem::remove(file(kind));
      (void)settle(message::Reload{});
      save_loop(loop);
      {
        EchoGame game(pace);
        start(game);
        type("attack");
        const bool burst = pace == 0ms;
        const std::string notice = fmt::format(fmt::runtime(automation::kFloodStopped), "loop",
                                               burst ? automation::kBurstSends : automation::kSustainedSends,
                                               burst ? 1 : 10);
        ASSERT_TRUE(shown_->wait_for(notice)) << game.count("attack") << " sent";
        std::this_thread::sleep_for(300ms);
        const auto sent = game.count("attack");
        // The typed one, and what the trigger caused within the bound.
        EXPECT_LE(sent, 1U + (burst ? automation::kBurstSends : automation::kSustainedSends));
        EXPECT_GE(sent, burst ? automation::kBurstSends / 2 : automation::kBurstSends);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(game.count("attack"), sent) << "it stays stopped";
        const auto saved = config::load_triggers(korvel_home(), "srv")->at("loop");
        EXPECT_FALSE(saved.enabled);
        EXPECT_TRUE(saved.stopped_by_guard);
        (void)session::post_action(*actions_, RuntimeAction::Shutdown{});
        for (auto& t : runtime::registry::take_runtime_threads()) t.join();
        actions_.reset();
        shown_.reset();
        readies_ = 1;
      }
    }
  }
}

// Stopped by the guard, a trigger shows so in the window, and stays off
// through the reload a save of another item brings, until the user switches
// it on; then it runs (and is stopped) again.
TEST_F(WindowAndSession, ATriggerTheGuardStoppedShowsSoAndStaysOffUntilSwitchedOn) {
  save_new_trigger("loop", "^attack$", "attack");
  EchoGame game(0ms);
  start(game);
  type("attack");
  ASSERT_TRUE(shown_->wait_for("Trigger 'loop' was stopped"));
  (void)settle(message::SavedFilesChanged{});
  (void)settle(message::OpenScript{{"loop", std::nullopt}});
  EXPECT_FALSE(draft().enabled);
  EXPECT_TRUE(std::get<TriggerDraft>(draft().kind).stopped_by_guard);

  save_new_trigger("other", "^nothing here$", "look");
  ASSERT_NO_FATAL_FAILURE(apply({event::ReloadServer{}}));
  const auto stopped_at = game.count("attack");
  type("attack");
  type("marker");
  ASSERT_TRUE(shown_->wait_for("marker", 2)) << "the echo of the last command";
  EXPECT_EQ(game.count("attack"), stopped_at + 1) << "only the typed one";
  EXPECT_TRUE(config::load_triggers(korvel_home(), "srv")->at("loop").stopped_by_guard);

  (void)settle(message::OpenScript{{"loop", std::nullopt}});
  apply(settle(message::ToggleOpenEnabled{}));
  const auto on = config::load_triggers(korvel_home(), "srv")->at("loop");
  EXPECT_TRUE(on.enabled);
  EXPECT_FALSE(on.stopped_by_guard);
  type("attack");
  EXPECT_TRUE(game.wait_count("attack", stopped_at + 10)) << "switched on, it answers its echo again";
  ASSERT_TRUE(shown_->wait_for("Trigger 'loop' was stopped", 2));
}

}  // namespace
}  // namespace korvel::ui::automations_window
