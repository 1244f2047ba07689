#include "core/runtime/action_loop.h"

#include <gtest/gtest.h>

#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;

session::RuntimeAction call(std::uint64_t fn) {
  return A::CallJsFunction{std::make_shared<const session::CaptureList>(), session::IsolateId::main(), fn, std::nullopt, 0};
}

class ActionLoopTest : public test::TempHome {
 protected:
  test::RuntimeHarness h{korvel_home()};
};

TEST_F(ActionLoopTest, FollowUpsRunDepthFirstBeforeTheNextQueuedAction) {
  // 1 yields 2 and 3; 2 yields 4. Then 5 from the queue.
  h.engine().results[1] = session::ActionResult::FollowUps{{call(2), call(3)}};
  h.engine().results[2] = session::ActionResult::FollowUps{{call(4)}};
  h.post(call(1));
  h.post(call(5));
  h.post(A::Shutdown{});
  EXPECT_EQ(h.run_loop(), RunOutcome::Shutdown);
  EXPECT_EQ(h.engine().calls, (std::vector<std::string>{"call 1", "call 2", "call 4", "call 3", "call 5"}));
}

TEST_F(ActionLoopTest, QueuedFollowUpsRunBeforeReturnedOnesAndBothBeforeTheNextQueuedAction) {
  // The line queues its "sys:receive" handler 7 and then its routing; 7
  // returns 8, which runs before the routing; 9 waits in the channel. What
  // 8 says while the line is handled shows below the line.
  h.engine().subscribers["sys:receive"] = {7};
  h.engine().results[7] = session::ActionResult::FollowUps{{call(8)}};
  h.engine().results[8] = session::ActionResult::Message{"handler"};
  h.engine().results[9] = session::ActionResult::Message{"next"};
  h.post(A::IncomingLine{lines::share(lines::StyledLine::from_role_str("a line", lines::StyleColor::role_echo()))});
  h.post(call(9));
  h.run_loop_until_idle();
  EXPECT_EQ(test::render_batches(h.take_events()), "A(a line) E A(handler) E A(next) E");
}

// A line's script calls (its triggers' bodies, then its "sys:receive"
// handlers) run at once, without turns of their own, while the turn between
// two would do nothing; whatever a call leaves (a result to show, actions it
// queued, follow-ups it returned) comes out in the order of the loop running
// each call as an action of its own, which it does while an isolate has work
// to poll.
TEST_F(ActionLoopTest, ALinesScriptCallsRunInTheLoopsOrderWhetherAtOnceOrTurnByTurn) {
  const auto run = [this](bool ready_work) {
    test::RuntimeHarness h{korvel_home()};
    config::TriggerDefinition trigger;
    trigger.patterns = std::vector<std::string>{"line|next"};
    trigger.script = "body";
    trigger.language = config::ScriptLang::JS;
    for (const char* name : {"says", "queues", "follows"}) {  // bodies 100, 101 and 102
      EXPECT_TRUE(h.handle(A::AddTrigger{trigger, session::Origin(), std::nullopt, std::nullopt,
                                         session::share_text(name), session::IsolateId::main()}));
    }
    h.engine().calls.clear();
    h.engine().results[100] = session::ActionResult::Message{"said by 100"};
    h.engine().queued[101] = "queued by 101";
    h.engine().results[102] = session::ActionResult::FollowUps{{call(6)}};
    h.engine().results[6] = session::ActionResult::Message{"said by 6"};
    h.engine().ready_work = ready_work;
    h.engine().pending = h.inner().pending_actions;
    h.engine().subscribers["sys:receive"] = {1, 2, 3, 5};
    h.engine().results[1] = session::ActionResult::Message{"said by 1"};
    h.engine().queued[2] = "queued by 2";
    h.engine().results[3] = session::ActionResult::FollowUps{{call(4)}};
    h.engine().results[4] = session::ActionResult::Message{"said by 4"};
    h.engine().results[5] = session::ActionResult::Message{"said by 5"};
    h.post(A::IncomingLine{lines::share(lines::StyledLine::from_role_str("a line", lines::StyleColor::role_echo()))});
    h.post(A::IncomingLine{lines::share(lines::StyledLine::from_role_str("next", lines::StyleColor::role_echo()))});
    h.run_loop_until_idle();
    return std::pair(h.engine().calls, test::render_batches(h.take_events()));
  };
  const auto [at_once_calls, at_once_shown] = run(false);
  const auto [turned_calls, turned_shown] = run(true);
  const std::vector<std::string> line_calls = {"run 100", "run 101", "run 102", "call 6", "call 1",
                                               "call 2",  "call 3",  "call 4",  "call 5"};
  std::vector<std::string> wanted;
  for (const char* text : {"a line", "next"}) {
    wanted.push_back(std::string("emit sys:receive {\"text\":\"") + text + "\"}");
    wanted.insert(wanted.end(), line_calls.begin(), line_calls.end());
  }
  EXPECT_EQ(at_once_calls, wanted);
  EXPECT_EQ(turned_calls, wanted);
  const std::string line =
      "A(said by 100) E A(queued by 101) E A(said by 6) E A(said by 1) E A(queued by 2) E A(said by 4) E A(said by 5) "
      "E";
  EXPECT_EQ(turned_shown, "A(a line) E " + line + " A(next) E " + line);
  EXPECT_EQ(at_once_shown, turned_shown);
}

TEST_F(ActionLoopTest, StartsWithReadyThenFlushesWhenIdleAndEndsOnReload) {
  h.post(A::Echo{session::share_text("hello")});
  EXPECT_EQ(h.run_loop_until_idle(A::Reload{}), RunOutcome::Reload);
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].get_if<session::SessionEvent::RuntimeReady>(), nullptr);
  EXPECT_EQ(test::render_batches(events), "A(hello) E");
}

TEST_F(ActionLoopTest, ActionsBehindAReloadWaitForTheNextRun) {
  h.post(A::Reload{});
  h.post(A::Echo{session::share_text("for the next run")});
  EXPECT_EQ(h.run_loop(), RunOutcome::Reload);
  auto left = h.inner().actions.try_receive();
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->is<A::Echo>());
}

TEST_F(ActionLoopTest, StormOfUpdatesIsFlushedRightAfterTheAction) {
  std::string many;
  for (int i = 0; i < 2500; ++i) many += i == 0 ? "x" : "\nx";
  h.post(A::Echo{session::share_text(many)});
  h.post(A::Echo{session::share_text("after")});
  h.run_loop_until_idle();
  auto events = h.take_events();
  std::vector<std::size_t> sizes;
  for (const auto& e : events) {
    if (auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) sizes.push_back(b->updates->size());
  }
  ASSERT_GE(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], 5000u);
}

// What triggers send while a read's lines go through them reaches the
// interface with those lines, in one batch that carries the read and in the
// order a flush after every send would have shown; with nothing read, a
// command is shown when it is sent.
TEST_F(ActionLoopTest, TriggerSendsOfOneReadGoOutInTheReadsBatch) {
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{R"(^(\w+) waves\.$)"};
  trigger.script = "wave $1";
  ASSERT_TRUE(h.handle(A::AddTrigger{trigger, session::Origin(), std::nullopt, std::nullopt, session::share_text("t"), session::IsolateId::main()}));
  auto line = [](std::string text) {
    return A::IncomingLine{lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()))};
  };
  auto backlog = std::make_shared<session::ReadBacklog>();
  h.post(line("Bob waves."));
  h.post(line("It rains."));
  h.post(line("Ann waves."));
  h.post(A::ReadBatchEnd{backlog->add(3, 40)});
  h.post(A::SubmitLine{session::share_text("look")});
  h.run_loop_until_idle();
  const std::string no = "A(Not connected: the command was not sent.) E";
  std::vector<std::string> batches;
  for (const auto& e : h.take_events()) {
    if (auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) batches.push_back(test::render_updates(*b->updates));
  }
  EXPECT_EQ(batches, (std::vector<std::string>{
                         "A(Bob waves.) E A(wave Bob) E " + no + " A(It rains.) E A(Ann waves.) E A(wave Ann) E " + no,
                         "A(look) E " + no}));
}

TEST_F(ActionLoopTest, FailedActionIsEchoedAndTheLoopGoesOn) {
  h.post(A::HotkeyPressed{77});
  h.post(A::Echo{session::share_text("still running")});
  h.run_loop_until_idle();
  EXPECT_EQ(test::render_batches(h.take_events()), "A(Error in runtime: Hotkey 77 not found) E A(still running) E");
}

TEST_F(ActionLoopTest, MessageResultIsEchoed) {
  h.engine().results[3] = session::ActionResult::Message{"from a script"};
  h.post(call(3));
  h.run_loop_until_idle();
  EXPECT_EQ(test::render_batches(h.take_events()), "A(from a script) E");
}

TEST_F(ActionLoopTest, ScriptActionsQueuedBetweenActionsGoToTheBackOfTheQueue) {
  h.inner().pending_actions->push_back(A::Echo{session::share_text("queued by a script")});
  h.post(A::Echo{session::share_text("first")});
  h.run_loop_until_idle();
  EXPECT_EQ(test::render_batches(h.take_events()), "A(first) E A(queued by a script) E");
}

}  // namespace
}  // namespace korvel::runtime
