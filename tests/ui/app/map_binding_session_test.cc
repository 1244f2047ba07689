// The map binding as a user meets it: a session's script, on a loopback
// game server and signed in to the loopback cloud service, creates an area
// and walks into it; the session's pane says where the area now shows, the
// binding is in the scopes a restarted korvel reads, and the toast's undo
// takes it back. Bound to another server only, the area is offered to show
// here too when the script rescues one of its rooms.

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/app_update_fixtures.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_stand_in.h"
#include "ui/app/map_scopes_commit.h"
#include "ui/app/subscription.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ServerThread;
using Step = korvel::test::ScriptedTelnetServer::Step;
constexpr auto kPatience = std::chrono::seconds(20);

// The runner's part: tasks carried out at once (timers left alone), each
// session's runtime started and its events fed back.
class Runner {
 public:
  explicit Runner(Korvel& state) : state_(state) {}

  void run(AppTask task) {
    for (auto& effect : std::move(task).take_effects()) {
      if (auto* d = std::get_if<AppTask::Deliver>(&effect)) {
        queue_.push_back(std::move(d->message));
      } else if (auto* s = std::get_if<AppTask::Spawn>(&effect)) {
        if (auto m = s->work()) queue_.push_back(std::move(*m));
      }
    }
  }
  void send(Message m) {
    queue_.push_back(std::move(m));
    settle();
  }
  void settle() {
    drain();
    for (const Source& s : subscription(state_)) {
      const auto* events = std::get_if<source::SessionEvents>(&s);
      if (events == nullptr || receivers_.contains(events->session)) continue;
      if (auto rx = state_.sessions.start_runtime(events->session)) receivers_.emplace(events->session, std::move(*rx));
    }
    std::erase_if(receivers_, [&](const auto& e) { return !state_.sessions.contains(e.first); });
    for (auto& [id, rx] : receivers_) {
      while (auto e = rx.try_receive()) queue_.push_back(message::SessionEvent{id, std::move(e->event)});
    }
    drain();
  }
  template <class P>
  bool until(P done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  void drain() {
    while (!queue_.empty()) {
      Message next = std::move(queue_.front());
      queue_.erase(queue_.begin());
      run(update(state_, std::move(next)));
    }
  }
  Korvel& state_;
  std::vector<Message> queue_;
  std::map<session::SessionId, session::EventReceiver> receivers_;
};

void join_all_runtime_threads() {
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "a session runtime thread did not end";
  }
}

bool shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

using MapBindingSessionTest = test::AccountStandInTest;

TEST_F(MapBindingSessionTest, AnAreaAScriptMakesShowsOnItsServerUntilUndoneAndIsOfferedBackFromElsewhere) {
  ServerThread game({Step::send("You arrive at the harbour.\r\n"), Step::receive(6),
                     Step::send("You smell the sea.\r\n"), Step::await_client_close()});
  ASSERT_TRUE(config::create_server(korvel_home(), "dune", {"127.0.0.1", game.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "dune", "hero", {"", ""}));
  korvel::test::write_text_file(
      home() / "dune" / "modules" / "main.ts",
      "import { echo, createTrigger } from \"korvel:core\";\n"
      "createTrigger(\"^You arrive at the harbour\", () => {\n"
      "  mapper.createArea(\"Harbour\").then((area) => {\n"
      "    const room = mapper.createRoom(area, { title: \"Quay\", x: 0, y: 0, externalId: \"quay-1\" });\n"
      "    for (let i = 0; i < 10; i++) mapper.setCurrentLocation(area.id, room);\n"
      "    echo(`walked into ${area.id}`);\n"
      "  }, (e) => echo(`no area: ${e}`));\n"
      "});\n"
      "createTrigger(\"^You smell the sea\", () => echo(`rescued: ${mapper.rescueRoomByExternalId(\"quay-1\")}`));\n");

  Korvel state = boot();
  apply(state, establish_session(state, verify(state)));
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), korvel_home()));
  Runner runner(state);
  KorvelWindow& window = state.main_windows.at(1);
  runner.run(window.session_opener->open_session(window, {"dune", "hero", true}, state.sessions)
                 .map([](korvel_window::Message m) -> Message { return message::Main{1, std::move(m)}; }));
  runner.settle();
  ASSERT_TRUE(state.sessions.contains(0));
  auto& s = *state.sessions.get_mut(0);
  ASSERT_TRUE(runner.until([&] { return shows(*s.main_buffer, "walked into") || shows(*s.main_buffer, "no area"); }));
  ASSERT_FALSE(shows(*s.main_buffer, "no area"));
  ASSERT_TRUE(runner.until([&] { return s.toast.has_value(); }));
  EXPECT_EQ(s.toast->text, "'Harbour' now shows on dune");
  ASSERT_TRUE(s.toast->button);
  EXPECT_EQ(s.toast->button->label, "Undo");
  const map::AreaId harbour = *s.toast->button->action.target.as_area();
  EXPECT_EQ(state.map_scopes.area_entries(harbour), config::HostKeySet{"dune"});
  // Ten reports inside an area already bound here bind nothing more.
  runner.settle();
  EXPECT_EQ(s.toast->text, "'Harbour' now shows on dune");

  // A restarted korvel reads the binding.
  {
    Korvel restarted = boot();
    EXPECT_EQ(restarted.map_scopes.area_scope(harbour, "dune"), config::ScopeMatch::Here);
    EXPECT_EQ(restarted.map_scopes.area_scope(harbour, "moo"), config::ScopeMatch::Elsewhere);
  }

  runner.send(message::Session{0, sessions::ToastAction{}});
  EXPECT_FALSE(s.toast);
  EXPECT_EQ(state.map_scopes.area_scope(harbour, "dune"), config::ScopeMatch::Everywhere);
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_scope(harbour, "moo"), config::ScopeMatch::Everywhere);

  // Shown on another server only, it leaves this session's map; a rescue of
  // one of its rooms offers it here too.
  state.map_scopes.set_area_entry(harbour, "moo", true);
  runner.run(commit_scope_change(state));
  s.send_runtime_action(session::RuntimeAction::SubmitLine{std::make_shared<const std::string>("look")});
  ASSERT_TRUE(runner.until([&] { return shows(*s.main_buffer, "rescued:"); }));
  EXPECT_TRUE(shows(*s.main_buffer, "rescued: true"));
  ASSERT_TRUE(runner.until([&] { return s.toast.has_value(); }));
  EXPECT_EQ(s.toast->text, "Rooms here match 'Harbour' (shown on moo)");
  ASSERT_TRUE(s.toast->button);
  EXPECT_EQ(s.toast->button->label, "Show here too");
  runner.send(message::Session{0, sessions::ToastAction{}});
  EXPECT_EQ(config::MapScopes::load(korvel_home()).area_entries(harbour), (config::HostKeySet{"dune", "moo"}));

  runner.send(message::Session{0, sessions::Close{}});
  join_all_runtime_threads();
}

}  // namespace
}  // namespace korvel::ui::app
