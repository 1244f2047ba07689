// The calls the runtime makes into a session's script engine beside the
// inline bodies: microtasks left by a body that threw, platform events,
// event-loop polling, and callbacks minted before a rebuild.

#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/session_engine/session_script_engine_fixture.h"
#include "support/log_capture.h"

namespace korvel::session_engine {
namespace {

using namespace std::chrono_literals;
using session::ActionResult;
using session::RuntimeAction;
using ::testing::HasSubstr;
using test_support::SessionScriptEngineTest;

// A call that completes has its queued microtasks run before run_script returns, while a body that
// throws leaves them for the next poll. The first script sets `later` only through that poll, the
// second sets `after` with no poll in between.
TEST_F(SessionScriptEngineTest, MicrotasksOfABodyThatThrewRunAtTheNextPoll) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  // Uses up the polls owed since construction. Otherwise the Done expected after the throwing body
  // could come from start-up work instead of its microtask.
  while (engine->poll_event_loop().state == engine::EventLoopPoll::State::Done) {
  }
  ASSERT_EQ(*engine->add_script(main, {"Promise.resolve().then(() => { globalThis.later = 'ran'; }); throw 1;"}), 0u);
  ASSERT_EQ(*engine->add_script(main, {"Promise.resolve().then(() => { globalThis.after = 'ran'; }); 0"}), 1u);
  // A thrown value still gives a successful result here, because a script error is reported as a
  // message and not as a failed call.
  ASSERT_TRUE(engine->run_script(manager, main, 0, nullptr, 0));
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  EXPECT_EQ(eval(*engine, main, "globalThis.later"), "ran");
  ASSERT_TRUE(engine->run_script(manager, main, 1, nullptr, 0));
  EXPECT_EQ(eval(*engine, main, "globalThis.after"), "ran") << "run with the call";
  // A body that settled within its call leaves the next poll nothing to run.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);
}

// Emitting runs no script by itself: host_emit returns one CallJsFunction action per subscriber,
// and the caller has to carry each one out. The subscription is stored in lower case and found
// under other spellings too.
TEST_F(SessionScriptEngineTest, PlatformEventsReachTheirSubscribersInOrderWhateverTheCase) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  const auto first = register_function(*engine, main, "(m) => { globalThis.got = [m[0], m.event, m[1], m.payload]; }");
  // The payload arrives as JSON text, not as an object, so a handler has to parse it before
  // reading a field.
  const auto second = register_function(*engine, main, "(m) => { globalThis.second = JSON.parse(m.payload).text; }");
  (*engine->event_subscribers())["sys:receive"] = {{main, first}, {main, second}};

  EXPECT_TRUE(engine->has_event_subscribers("sys:receive"));
  EXPECT_TRUE(engine->has_event_subscribers("SYS:Receive"));
  EXPECT_FALSE(engine->has_event_subscribers("sys:send"));
  EXPECT_TRUE(engine->host_emit("sys:send", "{}").empty());

  // Handlers see the name as it was emitted, not the stored key: positions 0 and `event` both hold
  // "Sys:Receive", positions 1 and `payload` both hold the JSON text.
  auto actions = engine->host_emit("Sys:Receive", R"({"text":"hello"})");
  ASSERT_EQ(actions.size(), 2u);
  for (auto& action : actions) {
    const auto* call = action.get_if<RuntimeAction::CallJsFunction>();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->depth, 0u);
    // Isolate, function and captures all come from the action, which has to stay alive during the
    // call since only a raw pointer to its captures is passed.
    ASSERT_TRUE(engine->call_javascript_function(manager, call->isolate, call->function, call->captures.get(), 0));
  }
  EXPECT_EQ(eval(*engine, main, "got.join('|')"), R"(Sys:Receive|Sys:Receive|{"text":"hello"}|{"text":"hello"})");
  EXPECT_EQ(eval(*engine, main, "second"), "hello");
}

TEST_F(SessionScriptEngineTest, PollingRunsOnlyWokenOrDueIsolatesAndReportsTheFirstError) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  // Right after construction every isolate is polled once.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  // With nothing woken and no timer due, a second poll finds no work.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);

  eval(*engine, main, "globalThis.fired = 'no'; setTimeout(() => { fired = 'yes'; }, 60); 'x'");
  // The timer was set through eval, so the isolate is woken by hand. The 60 ms delay leaves room
  // for the next poll to come before the timer is due and answer Pending.
  engine->mark_isolate_ready(main);
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);
  ASSERT_TRUE(engine->next_timer_deadline());
  std::this_thread::sleep_until(*engine->next_timer_deadline() + 5ms);
  // No wake-up this time: a deadline that has passed is enough to get the isolate polled.
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Done);
  EXPECT_EQ(eval(*engine, main, "fired"), "yes");
  EXPECT_FALSE(engine->next_timer_deadline());

  eval(*engine, main, "setTimeout(() => { throw new TypeError('late'); }, 0); 'x'");
  std::this_thread::sleep_for(2ms);
  engine->mark_isolate_ready(main);
  // A throw in a timer callback has no caller to return a message to, so it comes out of the poll
  // as Failed with the error attached.
  auto failed = engine->poll_event_loop();
  ASSERT_EQ(failed.state, engine::EventLoopPoll::State::Failed);
  EXPECT_THAT(failed.error->full(), HasSubstr("late"));
}

// A trigger body that settles within its call is not polled for; one that
// leaves work behind is, whether it ran as a body or as a function.
TEST_F(SessionScriptEngineTest, AFiringIsPolledForWhenItLeavesWorkBehind) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const IsolateId main = IsolateId::main();
  while (engine->poll_event_loop().state == engine::EventLoopPoll::State::Done) {
  }
  // Runs the body as a new script without calling mark_isolate_ready, so whatever the next poll
  // finds was made known by run_script itself.
  auto fire = [&](std::string_view body) {
    auto script = engine->add_script(main, body);
    EXPECT_TRUE(script && engine->run_script(manager, main, *script, nullptr, 0)) << body;
  };
  // Sleeps to each next deadline and polls until no timer is left, keeping the first error and
  // dropping later ones. The limit of 200 rounds stops a timer that keeps renewing itself from
  // hanging the test.
  auto poll_until_idle = [&] {
    std::optional<Error> failure;
    for (int i = 0; i < 200 && engine->next_timer_deadline(); ++i) {
      std::this_thread::sleep_until(*engine->next_timer_deadline() + 1ms);
      auto poll = engine->poll_event_loop();
      if (poll.error && !failure) failure = poll.error;
    }
    return failure;
  };

  fire("globalThis.settled = 1;");
  EXPECT_EQ(engine->poll_event_loop().state, engine::EventLoopPoll::State::Pending);

  fire("setTimeout(() => { globalThis.later = 'ran'; }, 0);");
  auto after_timer = engine->poll_event_loop();
  // Whether the callback has run by now is left open, which is why poll_until_idle follows before
  // `later` is read.
  EXPECT_NE(after_timer.state, engine::EventLoopPoll::State::Pending);
  EXPECT_FALSE(poll_until_idle());
  EXPECT_EQ(eval(*engine, main, "globalThis.later"), "ran");

  fire("Promise.reject(new Error('nobody caught this'));");
  // The rejection does not fail the run that caused it; it surfaces at the poll after it.
  auto rejected = engine->poll_event_loop();
  ASSERT_EQ(rejected.state, engine::EventLoopPoll::State::Failed);
  EXPECT_THAT(rejected.error->full(), HasSubstr("nobody caught this"));

  // Clearing the only timer is seen at once, so the idle wait sleeps on.
  fire("globalThis.handle = setTimeout(() => {}, 60000);");
  (void)engine->poll_event_loop();
  // Shows that the 60 s timer was recorded, without which the check after clearTimeout would prove
  // nothing.
  EXPECT_TRUE(engine->next_timer_deadline());
  fire("clearTimeout(globalThis.handle);");
  (void)engine->poll_event_loop();
  EXPECT_FALSE(engine->next_timer_deadline());

  // The callback reads `m` after the call has returned, so the object must still hold its text by
  // then.
  const auto function = register_function(*engine, main, "(m) => { setTimeout(() => { globalThis.called = m[0]; }, 0); }");
  auto captures = std::make_shared<session::CaptureList>();
  captures->push_back({session::CaptureText("from the line"), std::nullopt});
  ASSERT_TRUE(engine->call_javascript_function(manager, main, function, captures.get(), 0));
  (void)engine->poll_event_loop();
  EXPECT_FALSE(poll_until_idle());
  EXPECT_EQ(eval(*engine, main, "globalThis.called"), "from the line");
}

TEST_F(SessionScriptEngineTest, CallbacksMintedBeforeARebuildAreDropped) {
  auto first = make();
  ASSERT_TRUE(first);
  // Copied out now, since the engine it comes from is destroyed on the next line.
  const auto old_instance = *first->instance_of(IsolateId::main());
  first.reset();
  auto engine = make();
  ASSERT_TRUE(engine);
  // Instance numbers keep rising across engines. If they started over, an old callback could match
  // the new isolate and reach an unrelated function.
  EXPECT_GT(*engine->instance_of(IsolateId::main()), old_instance);

  test::LogCapture log;
  // A stale callback is no error: the call succeeds with Done and leaves only a log line.
  auto link = engine->invoke_link_callback(IsolateId::main(), old_instance, 0, false, false, false);
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is<ActionResult::Done>());
  EXPECT_THAT(log.text(), HasSubstr(fmt::format("Dropping link callback into Main: minted by isolate instance {}, live "
                                                "instance is {} (the line outlived an engine rebuild)",
                                                old_instance, *engine->instance_of(IsolateId::main()))));
  // For an isolate that does not exist there is no live instance to compare with, so the log gives
  // a different reason.
  ASSERT_TRUE(engine->invoke_link_callback(IsolateId::package("a", "b", "1"), 1, 0, false, false, false));
  EXPECT_THAT(log.text(), HasSubstr("Dropping link callback into Package { owner: \"a\", name: \"b\", version: "
                                    "\"1\" }: the isolate no longer exists (the line outlived its package)"));
  // The function is null, yet the call succeeds, because the stale instance is noticed before the
  // function is needed.
  ASSERT_TRUE(engine->execute_javascript_function(IsolateId::main(), nullptr, old_instance, {}));
  EXPECT_THAT(log.text(), HasSubstr("(widget outlived an engine rebuild)"));

  engine->set_is_captured(IsolateId::main(), true);
  EXPECT_TRUE(engine->get_is_captured(IsolateId::main()));
  // Asking about an isolate that does not exist answers false instead of failing.
  EXPECT_FALSE(engine->get_is_captured(IsolateId::package("a", "b", "1")));
}

}  // namespace
}  // namespace korvel::session_engine
