// Interop events and procedures against real V8: the user isolate and a
// package isolate share one subscription table and one message bus; emits
// and posts queue their deliveries, one level deeper than the call, and are
// cut at depth 64; posts before the implementation wait, at most 64 per
// name and 1,024 names per sender.

#include <fmt/format.h>

#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "korvel_ops_fixture.h"
#include "script/js_runtime/extension.h"
#include "support/log_capture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;
using C = Capability;

constexpr std::string_view kUser = R"({"kind":"user"})";
constexpr std::string_view kTracker = R"({"kind":"package","owner":"Alice","name":"Tracker","version":"1.2.0"})";

// "isolate function depth event|payload" of each queued call, taken off the queue.
std::vector<std::string> calls(SessionHandles& session) {
  std::vector<std::string> out;
  for (const auto& action : *session.own_actions) {
    const auto* call = action.get_if<A::CallJsFunction>();
    // An action of another kind keeps its place in the result as its bare name. A test that
    // expects just "Echo" therefore also proves that no call was queued beside it.
    if (call == nullptr) {
      out.emplace_back(action.name());
      continue;
    }
    std::string args;
    // The bar is left out while `args` is still empty. An emit's captures come out as stamp and
    // payload, as in "user#ping|63"; a post's come out as payload and sender, as in "1|user".
    for (const auto& capture : *call->captures) args += (args.empty() ? "" : "|") + std::string(capture.text.view());
    out.push_back(fmt::format("{} {} {} {}", call->isolate.is_main() ? "main" : "pkg", call->function, call->depth, args));
  }
  // Emptying the queue makes a second use see just what was queued since the first, so the order
  // of emits and checks in a test matters.
  session.own_actions->clear();
  return out;
}

// The search resumes one character past the last match, so overlapping matches count too: "aa" is
// found twice in "aaa". An exact count lets the tests tell one warning from a repeated one.
std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class InteropEventOpsTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    // The table makes the package isolate the home of alice/tracker. The same descriptor seated in
    // the main isolate is then a copy, whose emits and registrations are ignored. The key is in
    // lower case, unlike the descriptor.
    auto homes = std::make_shared<store::Homes>();
    (*homes)[{"alice", "tracker"}] = store::HomeIsolate::Package;
    session.homes = homes;
  }
  // A runtime whose `seat` is the creator `descriptor`.
  std::unique_ptr<script::js_runtime::ScriptRuntime> seated(IsolateId isolate, std::string_view descriptor,
                                                            KorvelGrants grants = KorvelGrants::all()) {
    // A null runtime is handed back as it is, so callers assert the pointer before using it. A
    // refused descriptor fails the expectation below but still returns the runtime, then without a
    // usable `seat`. The descriptor is spliced into a single-quoted script string, so it must hold
    // no single quote or backslash.
    auto rt = make(std::move(isolate), grants);
    if (rt) {
      EXPECT_EQ(run(*rt, fmt::format("globalThis.seat = ops.op_korvel_interop_resolve_creator('{}'); 'ok'", descriptor)),
                "ok");
    }
    return rt;
  }
  // The depth stays in this runtime's state until it is put again, so it applies to later scripts
  // of the same runtime too. Depth 5 here makes the next emit queue its calls at depth 6.
  void at_depth(script::js_runtime::ScriptRuntime& rt, std::uint32_t depth) { rt.op_state().put(InteropDepth{depth}); }
};

TEST_F(InteropEventOpsTest, TheEventOpsCheckArgumentsThenCapabilityThenTheirId) {
  auto rt = seated(IsolateId::main(), kUser);
  ASSERT_TRUE(rt);
  const std::string no_read = "Error: korvel: this package did not request the 'interop:read' capability";
  const std::string no_write = "Error: korvel: this package did not request the 'interop:write' capability";
  // A row pairs one script with the exact text it must throw. The order of checks shows in emit(5,
  // '1') without interop:write: 5 is no event id either, yet the capability message wins.
  struct Case {
    const char* what;
    KorvelGrants grants;
    const char* code;
    std::string thrown;
  } cases[] = {
      {"a callback that is no function", KorvelGrants::all(), "ops.op_korvel_on('user#x', 5)",
       "TypeError: expected Function"},
      {"an event id that is no number", KorvelGrants::all(), "ops.op_korvel_emit('x', '1')", "TypeError: expected u32"},
      {"on without interop:read", grants_with({C::InteropWrite}), "ops.op_korvel_on('user#x', () => {})", no_read},
      {"off without interop:read", grants_with({C::InteropWrite}), "ops.op_korvel_off('user#x', 0)", no_read},
      {"emit without interop:write, even of a bad id", grants_with({C::InteropRead}), "ops.op_korvel_emit(5, '1')",
       no_write},
      {"emit of a root id", KorvelGrants::all(), "ops.op_korvel_emit(0, '1')",
       "Error: korvel: interop id 0 names a root, not an event"},
      {"emit of an unknown event", KorvelGrants::all(), "ops.op_korvel_emit(2147483700, '1')",
       "Error: korvel: unknown interop event id 2147483700"},
      {"resolving an event over an event", KorvelGrants::all(),
       "ops.op_korvel_interop_resolve_event(ops.op_korvel_interop_resolve_event(seat, 'a'), 'b')",
       "Error: korvel: interop id 2147483648 names an event, not a root"},
      {"register without interop:write", grants_with({C::InteropRead}),
       "ops.op_korvel_procedure_on(seat, 'p', () => {})", no_write},
      {"post without interop:write", grants_with({C::InteropRead}), "ops.op_korvel_procedure_post(seat, 'p', '1')",
       no_write},
      {"register through a consumer root", KorvelGrants::all(),
       "ops.op_korvel_procedure_on(ops.op_korvel_interop_resolve_consumer_root('user', ''), 'p', () => {})",
       "Error: korvel: interop procedure implement through a read-only consumer root"},
      {"register through a previous view", KorvelGrants::all(),
       "ops.op_korvel_procedure_on(ops.op_korvel_interop_resolve_previous_root(seat), 'p', () => {})",
       "Error: korvel: interop procedure implement through a read-only previous-generation view"},
      {"post to an event id", KorvelGrants::all(), "ops.op_korvel_procedure_post(2147483648, 'p', '1')",
       "Error: korvel: interop id 2147483648 names an event, not a root"},
  };
  for (const auto& c : cases) {
    // A new runtime per row starts the ids afresh: `seat` is root 0 and the first event is
    // 2147483648. The literal ids in the rows and messages rely on this. The post row resolves no
    // event at all, so that id is told as an event by its range, not by being in use.
    auto each = make(IsolateId::main(), c.grants);
    ASSERT_TRUE(each);
    // The result is not checked here. Were the script to fail, the rows that use `seat` would
    // throw a different message and fail by their own name.
    run(*each, fmt::format("globalThis.seat = ops.op_korvel_interop_resolve_creator('{}')", kUser));
    EXPECT_EQ(thrown(*each, c.code), c.thrown) << c.what;
  }
  // None of the refused ops above may leave a delivery behind in the session they all share.
  EXPECT_TRUE(calls(session).empty());
}

TEST_F(InteropEventOpsTest, AnEmitQueuesOneCallPerSubscriberInAnyIsolateMatchedWithoutCase) {
  auto main = seated(IsolateId::main(), kUser);
  auto pkg = seated(package_isolate(), kTracker);
  ASSERT_TRUE(main && pkg);
  // Ids are positions in each isolate's own function table; one function
  // subscribed twice is heard twice.
  EXPECT_EQ(run(*main, "const f = () => {}; [ops.op_korvel_on('USER#Vitals', f), ops.op_korvel_on('user#vitals', f)].join()"),
            "0,1");
  // Function ids start at 0 again in this isolate, so an id identifies a subscriber only together
  // with its isolate. Main's 0 and the package's 0 are both subscribed to this event.
  EXPECT_EQ(run(*pkg, "ops.op_korvel_on('user#VITALS', () => {})"), "0");
  EXPECT_EQ(run(*pkg, "ops.op_korvel_on('korvel://alice/tracker#hplow', () => {})"), "1");
  ASSERT_EQ(run(*main, "globalThis.vitals = ops.op_korvel_interop_resolve_event(seat, 'Vitals');"
                       "ops.op_korvel_emit(vitals, '{\"hp\":3}'); 'ok'"),
            "ok");
  // The calls come in the order of subscription, and the stamp keeps the emitter's spelling,
  // "Vitals", whatever spelling the subscriber used. The emit was made at depth 0, so the calls
  // carry depth 1.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"main 0 1 user#Vitals|{\"hp\":3}",
                                                       "main 1 1 user#Vitals|{\"hp\":3}",
                                                       "pkg 0 1 user#Vitals|{\"hp\":3}"}));
  // An unsubscription touches only its own isolate's id; unknown names and
  // ids change nothing.
  ASSERT_EQ(thrown(*pkg, "ops.op_korvel_off('user#vitals', 1); ops.op_korvel_off('nobody#x', 0)"), "no error");
  // Main drops its function 0 under yet another spelling. Its function 1 must outlive the
  // package's off of id 1 just above, because that id was looked up among the package's own
  // subscriptions.
  ASSERT_EQ(thrown(*main, "ops.op_korvel_off('User#Vitals', 0)"), "no error");
  at_depth(*main, 5);
  ASSERT_EQ(run(*main, "ops.op_korvel_emit(vitals, 'null'); 'ok'"), "ok");
  EXPECT_EQ(calls(session), (std::vector<std::string>{"main 1 6 user#Vitals|null", "pkg 0 6 user#Vitals|null"}));

  // The package emits its own event to its own subscriber; the catalogue has
  // the samples of both, even of an emit nobody hears.
  ASSERT_EQ(run(*pkg, "const e = ops.op_korvel_interop_resolve_event(seat, 'HpLow'); ops.op_korvel_emit(e, '1');"
                      "ops.op_korvel_emit(ops.op_korvel_interop_resolve_event(seat, 'quiet'), '2'); 'ok'"),
            "ok");
  // Function 1 is the subscriber registered as "hplow", reached by an emit of "HpLow". It also
  // shows that the earlier off of id 1 on user#vitals left this subscription to another event
  // alone.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"pkg 1 1 korvel://alice/tracker#HpLow|1"}));
  const auto* quiet = session.catalogue->find("korvel://alice/tracker", store::InteropKind::Event, "quiet");
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(quiet->count, 1u);
  // The sample count follows emits, not deliveries: two emits of Vitals made three calls and then
  // two, and the count is 2. The lookup uses the folded name.
  EXPECT_EQ(session.catalogue->find("user", store::InteropKind::Event, "vitals")->count, 2u);
}

TEST_F(InteropEventOpsTest, AnEmitAtDepthSixtyFourAndAnEmitFromACopyDeliverNothing) {
  auto main = seated(IsolateId::main(), kUser);
  auto copy = seated(IsolateId::main(), kTracker);  // a code-imported copy of the package
  ASSERT_TRUE(main && copy);
  // Main's function 0 hears the user's ping and function 1 the package's. The second is there so
  // that an emit wrongly let through from the copy would show up as a "main 1" call.
  ASSERT_EQ(run(*main, "ops.op_korvel_on('user#ping', () => {}); ops.op_korvel_on('korvel://alice/tracker#ping', () => {});"
                       "globalThis.ping = ops.op_korvel_interop_resolve_event(seat, 'ping'); 'ok'"),
            "ok");
  test::LogCapture log;
  // 63 is the last depth that still delivers: its call is queued at 64. An emit made at 64 would
  // need 65 and is dropped with a warning, which is why the log holds exactly one.
  at_depth(*main, 63);
  ASSERT_EQ(run(*main, "ops.op_korvel_emit(ping, '63'); 'ok'"), "ok");
  EXPECT_EQ(calls(session), (std::vector<std::string>{"main 0 64 user#ping|63"}));
  at_depth(*main, 64);
  ASSERT_EQ(run(*main, "ops.op_korvel_emit(ping, '64'); 'ok'"), "ok");
  EXPECT_TRUE(calls(session).empty());
  EXPECT_EQ(count(log.text(), "korvel: event recursion limit reached emitting user#ping; dropping"), 1u) << log.text();

  // The copy emits twice, yet the queue holds a single Echo while the log holds two lines: the
  // visible notice is given once, the log entry for both emits.
  ASSERT_EQ(run(*copy, "const e = ops.op_korvel_interop_resolve_event(seat, 'ping');"
                       "ops.op_korvel_emit(e, '1'); ops.op_korvel_emit(e, '2'); 'ok'"),
            "ok");
  const auto actions = calls(session);
  ASSERT_EQ(actions, std::vector<std::string>{"Echo"});
  EXPECT_EQ(count(log.text(), "korvel: interop emit by korvel://alice/tracker ignored in Main: not its home instance"), 2u);
  // An ignored emit leaves no sample, so a copy cannot make the catalogue list an event under the
  // package's name.
  EXPECT_EQ(session.catalogue->find("korvel://alice/tracker", store::InteropKind::Event, "ping"), nullptr);
}

TEST_F(InteropEventOpsTest, PostsWaitForTheImplementationAndReachOnlyTheLatest) {
  auto main = seated(IsolateId::main(), kUser);
  auto pkg = seated(package_isolate(), kTracker);
  ASSERT_TRUE(main && pkg);
  ASSERT_EQ(run(*main, "globalThis.to = (p) => ops.op_korvel_interop_resolve_consumer_root(p, '');"
                       "ops.op_korvel_procedure_post(to('korvel://alice/tracker'), 'Heal', '1');"
                       "ops.op_korvel_procedure_post(to('alice/tracker'), 'heal', '2'); 'ok'"),
            "ok");
  ASSERT_EQ(run(*pkg, "globalThis.to = (p) => ops.op_korvel_interop_resolve_consumer_root(p, '');"
                      "ops.op_korvel_procedure_post(to('korvel://alice/tracker'), 'HEAL', '3'); 'ok'"),
            "ok");
  EXPECT_TRUE(calls(session).empty());
  // The registration releases them in arrival order, one level deeper than
  // itself, each with its sender.
  at_depth(*pkg, 2);
  ASSERT_EQ(run(*pkg, "ops.op_korvel_procedure_on(seat, 'heal', () => {}); 'ok'"), "ok");
  // The released calls carry depth 3, from the registration made at depth 2, although the posts
  // themselves were made at depth 0. The payloads 1, 2, 3 show the order of arrival across both
  // senders.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"pkg 0 3 1|user", "pkg 0 3 2|user",
                                                       "pkg 0 3 3|korvel://alice/tracker"}));
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_post(to('korvel://alice/tracker'), 'heal', '4'); 'ok'"), "ok");
  // The package runtime still sits at depth 2, but the call carries depth 1: a direct post takes
  // its depth from the sender, and main is at 0.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"pkg 0 1 4|user"}));
  // A second registration replaces the first, wherever it was made.
  ASSERT_EQ(run(*pkg, "ops.op_korvel_procedure_on(seat, 'Heal', () => {}); 'ok'"), "ok");
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_post(to('korvel://alice/tracker'), 'heal', '5'); 'ok'"), "ok");
  // One call, to function 1, shows that the new registration took the place of function 0 instead
  // of joining it, unlike event subscriptions, which add up.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"pkg 1 1 5|user"}));

  // A copy's registration is ignored with a notice; posts still reach the home.
  auto copy = seated(IsolateId::main(), kTracker);
  ASSERT_TRUE(copy);
  test::LogCapture log;
  ASSERT_EQ(run(*copy, "ops.op_korvel_procedure_on(seat, 'heal', () => {}); 'ok'"), "ok");
  EXPECT_EQ(calls(session), std::vector<std::string>{"Echo"});
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_post(to('korvel://alice/tracker'), 'heal', '6'); 'ok'"), "ok");
  // Had the copy's registration counted, this would read "main 0". The home's function 1 is still
  // the implementation.
  EXPECT_EQ(calls(session), (std::vector<std::string>{"pkg 1 1 6|user"}));
  EXPECT_NE(log.text().find("korvel: interop procedure implement by korvel://alice/tracker ignored in Main"),
            std::string::npos);
}

TEST_F(InteropEventOpsTest, PostsToNobodyAreDroppedOrBoundedWithAWarning) {
  auto main = seated(IsolateId::main(), kUser);
  ASSERT_TRUE(main);
  test::LogCapture log;
  // A post to a producer that is not installed is dropped at once, whereas `user` exists and its
  // unimplemented procedure makes posts wait. The loop sends payloads 0 to 64, one more than the
  // buffer's 64, so the last post pushes out payload 0.
  ASSERT_EQ(run(*main, "globalThis.to = (p) => ops.op_korvel_interop_resolve_consumer_root(p, '');"
                       "ops.op_korvel_procedure_post(to('gmcp'), 'x', '1');"
                       "ops.op_korvel_procedure_post(to('bob/absent'), 'x', '1');"
                       "for (let i = 0; i < 65; i++) ops.op_korvel_procedure_post(to('user'), 'later', String(i));"
                       "'ok'"),
            "ok");
  const std::string text = log.text();
  EXPECT_EQ(count(text, "korvel: message post to gmcp#x dropped: the producer is not installed"), 1u) << text;
  EXPECT_EQ(count(text, "korvel: message post to korvel://bob/absent#x dropped: the producer is not installed"), 1u);
  EXPECT_EQ(count(text, "korvel: pending-message buffer for user#later overflowed; dropped the oldest post"), 1u);
  // The 64 newest wait; the catalogue saw every post.
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_on(seat, 'later', () => {}); 'ok'"), "ok");
  const auto released = calls(session);
  ASSERT_EQ(released.size(), 64u);
  // Payload 0 was the one dropped, so the waiting posts run from 1 to 64. The catalogue's count of
  // 65 below still includes it.
  EXPECT_EQ(released.front(), "main 0 1 1|user");
  EXPECT_EQ(released.back(), "main 0 1 64|user");
  EXPECT_EQ(session.catalogue->find("user", store::InteropKind::Procedure, "later")->count, 65u);

  // Released at depth 64, the waiting posts are dropped, and the log says so.
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_post(to('user'), 'deep', '1'); 'ok'"), "ok");
  // The post to `deep` was made at depth 0 and accepted. It is the registration's depth that
  // decides its release, and one level below 64 is past the limit.
  at_depth(*main, 64);
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_on(seat, 'deep', () => {}); 'ok'"), "ok");
  EXPECT_TRUE(calls(session).empty());
  EXPECT_NE(log.text().find("korvel: message recursion limit reached releasing 1 pending post(s) to user#deep; dropping"),
            std::string::npos);
  // Main is still at depth 64, so a direct post is cut as well. Its warning says "posting to"
  // where the other says "releasing", which tells the two cases apart in a log.
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_post(to('user'), 'deep', '2'); 'ok'"), "ok");
  EXPECT_TRUE(calls(session).empty());
  EXPECT_NE(log.text().find("korvel: message recursion limit reached posting to user#deep; dropping"),
            std::string::npos);
}

TEST_F(InteropEventOpsTest, OneSenderKeepsAtMostATousandAndTwentyFourNamesWaiting) {
  auto main = seated(IsolateId::main(), kUser);
  auto pkg = seated(package_isolate(), kTracker);
  ASSERT_TRUE(main && pkg);
  // Both isolates run this same text and post to the same producer, `user`. The package's later
  // success therefore shows that the cap is counted per sender and not per producer.
  const std::string post = "globalThis.to = ops.op_korvel_interop_resolve_consumer_root('user', '');"
                           "globalThis.post = (name) => ops.op_korvel_procedure_post(to, name, '1');";
  ASSERT_EQ(run(*main, post + "for (let i = 0; i < 1024; i++) post('p' + i); 'ok'"), "ok");
  // Neither post adds a name: p0 is waiting already, and P1023 folds to p1023. They pass although
  // all 1024 names are taken.
  EXPECT_EQ(thrown(*main, "post('p0'); post('P1023')"), "no error");  // names already waiting
  // A name over the cap throws at the sender, unlike the overflow of one name's buffer, which
  // drops the oldest post and logs a warning.
  EXPECT_EQ(thrown(*main, "post('one.more')"),
            "Error: korvel: user already has posts waiting for 1024 procedures that nobody implements yet; post to "
            "user#one.more refused — post only to procedures that a producer registers");
  // Another sender has a cap of its own; a registration frees a name.
  EXPECT_EQ(thrown(*pkg, post + "post('theirs')"), "no error");
  ASSERT_EQ(run(*main, "ops.op_korvel_procedure_on(seat, 'p0', () => {}); 'ok'"), "ok");
  // Two calls are released for p0, one from the loop and one from the repeated post. Releasing
  // them leaves 1023 names waiting, so the refused name now fits.
  EXPECT_EQ(calls(session).size(), 2u);
  EXPECT_EQ(thrown(*main, "post('one.more')"), "no error");
}

}  // namespace
}  // namespace korvel::ops::testing
