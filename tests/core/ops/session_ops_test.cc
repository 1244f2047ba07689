// Session ops: what each op queues, which capability it needs, its argument
// checks, and routing to other sessions through the registry.

#include "core/runtime/registry.h"
#include "korvel_ops_fixture.h"
#include "support/log_capture.h"

namespace korvel::ops::testing {
namespace {

using C = Capability;

// One row of the gate table: `code` runs in a runtime of its own that holds just `grants`, then
// both the thrown text and the names of the queued actions are compared.
struct GateCase {
  const char* code;
  KorvelGrants grants;
  // For a refusal this holds only the tail, from the capability name on; the loop puts the shared
  // `refusal` text in front of it.
  const char* outcome;  // what is thrown, or "no error"
  std::vector<std::string> queued;
};

// Session 7 is the own session; 9 is another one (registered or not, the gate
// comes first).
TEST_F(KorvelOpsTest, SessionOpsPassTheirGatesInOrder) {
  const std::string refusal = "Error: korvel: this package did not request the '";
  // The rows for session 9 fix the order of the checks: without any grant a send is refused for
  // 'send', and with 'send' alone for 'reach-others', so the op's own capability is checked first.
  // Reload and the character read need no capability on session 7 and only 'reach-others' on
  // session 9.
  const GateCase cases[] = {
      {"ops.op_korvel_session_send(7, 'look')", grants_with({C::Send}), "no error", {"SubmitLine"}},
      {"ops.op_korvel_session_send(7, 'look')", grants_with({C::Echo, C::ReachOthers}), "send' capability", {}},
      {"ops.op_korvel_session_send(9, 'look')", grants_with({C::Send}), "reach-others' capability", {}},
      {"ops.op_korvel_session_send(9, 'look')", grants_with({}), "send' capability", {}},
      {"ops.op_korvel_session_send_raw(7, 'x')", grants_with({C::SendDirect}), "no error", {"SendRaw"}},
      {"ops.op_korvel_session_send_raw(7, 'x')", grants_with({C::Send}), "send-direct' capability", {}},
      {"ops.op_korvel_session_echo(7, 'hi')", grants_with({C::Echo}), "no error", {"Echo"}},
      {"ops.op_korvel_session_echo(9, 'hi')", grants_with({C::Echo}), "reach-others' capability", {}},
      {"ops.op_korvel_session_echo(7, 'hi')", grants_with({C::Send}), "echo' capability", {}},
      {"ops.op_korvel_session_reload(7)", grants_with({}), "no error", {"Reload"}},
      {"ops.op_korvel_session_reload(9)", grants_with({}), "reach-others' capability", {}},
      {"ops.op_korvel_get_sessions()", grants_with({C::Send, C::Echo}), "reach-others' capability", {}},
      {"ops.op_korvel_get_session_character(7)", grants_with({}), "no error", {}},
      {"ops.op_korvel_get_session_character(9)", grants_with({}), "reach-others' capability", {}},
      {"ops.op_korvel_get_current_session()", grants_with({}), "no error", {}},
      // The main isolate passes every gate.
      {"ops.op_korvel_session_send(9, 'x'); ops.op_korvel_get_sessions()", KorvelGrants::all(), "no error", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh runtime for each row keeps the grants of one row from reaching the next.
    auto rt = make(package_isolate(), c.grants);
    ASSERT_TRUE(rt);
    const std::string got = thrown(*rt, c.code);
    // `outcome` is a plain char pointer, so it is wrapped to compare the characters and not the
    // addresses.
    if (std::string_view(c.outcome) == "no error") {
      EXPECT_EQ(got, "no error");
    } else {
      EXPECT_EQ(got, refusal + c.outcome);
    }
    // This also runs for refused rows, whose empty list shows that a refused call queues nothing.
    // The last row expects an empty list as well, because an action for session 9 does not go into
    // the own session's queue.
    EXPECT_EQ(take_actions(), c.queued);
  }
}

TEST_F(KorvelOpsTest, ArgumentsAreCheckedBeforeAnythingHappens) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The mapper's pair is stricter than a session id: -2 and 2.5 are refused here, while an id that
  // is too large is wrapped, as the calls after the loop show.
  const std::pair<const char*, const char*> cases[] = {
      {"ops.op_korvel_session_echo('7', 'hi')", "TypeError: expected u32"},
      {"ops.op_korvel_session_echo(undefined, 'hi')", "TypeError: expected u32"},
      {"ops.op_korvel_session_send({}, 'x')", "TypeError: expected u32"},
      {"ops.op_korvel_session_reload(null)", "TypeError: expected u32"},
      {"ops.op_korvel_get_session_character('a')", "TypeError: expected u32"},
      // A throwing string conversion lets its exception through.
      {"ops.op_korvel_session_send(7, { toString() { throw new RangeError('nope') } })", "RangeError: nope"},
      {"ops.op_korvel_gmcp_enable_module('Char', 'x')", "TypeError: expected i32"},
      {"ops.op_korvel_gmcp_merge_keys('Char')", "TypeError: expected an array of strings"},
      {"ops.op_korvel_gmcp_merge_keys(['a', 1])", "TypeError: expected an array of strings"},
      {"ops.op_korvel_mapper_set_current_location([1], 2)", "TypeError: expected an array of two unsigned 64-bit integers"},
      {"ops.op_korvel_mapper_set_current_location([1, -2], 2)", "TypeError: expected an array of two unsigned 64-bit integers"},
      {"ops.op_korvel_mapper_set_current_location([1, 2.5], 2)", "TypeError: expected an array of two unsigned 64-bit integers"},
      {"ops.op_korvel_mapper_set_current_location([1, 2], 'x')", "TypeError: expected i32"},
  };
  for (const auto& [code, error] : cases) {
    EXPECT_EQ(thrown(*rt, code), error) << code;
    EXPECT_TRUE(take_actions().empty()) << code;
  }
  // Numbers and BigInts are taken as unsigned 32-bit values.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_session_echo(7n, 42)"), "no error");
  // 4294967303 is 2^32 + 7, so it is reduced to 7, the own session. Without the wrap the call
  // would be routed to another session and just one Echo would be queued.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_session_echo(4294967303, 'wraps to 7')"), "no error");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"Echo", "Echo"}));
  // `taken` holds the actions removed by the latest take_actions(), oldest first, so index 0 is
  // the call with 7n, whose number 42 became text.
  EXPECT_EQ(*taken[0].get_if<session::RuntimeAction::Echo>()->text, "42");
}

TEST_F(KorvelOpsTest, TheApiSendsEchoesAndReloadsTheOwnSessionInCallOrder) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "const api = __korvel_user_api; api.send('n;e'); api.echo(42); api.sendRaw('a\\nb');"
                     "api.echo('two\\nlines'); api.session.reload(); String(api.id) + ' ' + api.session"),
            "7 Session(7)");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"SubmitLine", "Echo", "SendRaw", "Echo", "Reload"}));
  // Texts go as given: the runtime splits them.
  EXPECT_EQ(*taken[0].get_if<session::RuntimeAction::SubmitLine>()->text, "n;e");
  EXPECT_EQ(*taken[1].get_if<session::RuntimeAction::Echo>()->text, "42");
  // The script source spells the newline as a backslash and an n; JavaScript turns that into one
  // newline character, which arrives inside a single action.
  EXPECT_EQ(*taken[2].get_if<session::RuntimeAction::SendRaw>()->text, "a\nb");
  // A lone surrogate is replaced, not passed on as broken UTF-8.
  EXPECT_EQ(run(*rt, "__korvel_user_api.echo('a\\ud800b'); 'ok'"), "ok");
  // Called for its effect on `taken`: without it, index 0 would still be the SubmitLine from the
  // first script.
  take_actions();
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The literal is in two pieces because
  // a hex escape takes in every hex digit that follows, and 'b' is one.
  EXPECT_EQ(*taken[0].get_if<session::RuntimeAction::Echo>()->text, "a\xEF\xBF\xBD" "b");
  // echo with further arguments echoes the string alone.
  EXPECT_EQ(run(*rt, "__korvel_user_api.echo('plain', 1, 2); 'ok'"), "ok");
  take_actions();
  EXPECT_EQ(*taken[0].get_if<session::RuntimeAction::Echo>()->text, "plain");
}

// Puts a second session into the registry without running a runtime for it. The fixture holds the
// receiving end of that session's action channel, so a test can read what was routed there or
// close the channel to act as a session that has shut down.
class OtherSessionTest : public KorvelOpsTest {
 protected:
  // Must differ from 7, the own session's id, or nothing would be routed. The scripts below spell
  // it as a literal 41, so both have to change together.
  static constexpr session::SessionId kOtherId = 41;

  void SetUp() override {
    KorvelOpsTest::SetUp();
    auto [sender, receiver] = session::make_action_channel();
    receiver_.emplace(std::move(receiver));
    // Filled by position: the second and third texts are what scripts get back as the profile's
    // name and subtext. The entry takes the sending end of the action channel, while the receiver
    // stays in the fixture.
    auto entry = std::make_shared<runtime::Runtime>(runtime::Runtime{
        session::share_text("srv"), session::share_text("Gandalf"), session::share_text("the grey"),
        std::move(sender), sync::BroadcastSender<session::AutomationEvent>(session::kAutomationBroadcastCapacity),
        sync::BroadcastSender<session::CatalogueEvent>(session::kCatalogueBroadcastCapacity),
        sync::make_channel<session::TaggedSessionEvent>(4).first, kOtherId});
    // Kept so that TearDown can unregister the entry by its address as well as its id.
    other_ = entry;
    runtime::registry::register_session(entry);
  }
  // One test unregisters the session itself, so this may be the second call for the same entry and
  // has to stay harmless then. It runs before the base class tears down the rest.
  void TearDown() override {
    runtime::registry::unregister_session(kOtherId, other_.get());
    KorvelOpsTest::TearDown();
  }

  // Takes everything waiting in the channel without blocking and returns the action names in order
  // of arrival. It needs `receiver_` to be set, so it must not be called after a reset.
  std::vector<std::string> received() {
    std::vector<std::string> names;
    while (auto action = receiver_->try_receive()) names.emplace_back(action->name());
    return names;
  }

  std::shared_ptr<runtime::Runtime> other_;
  // Optional because it is filled in SetUp, and because resetting it closes the channel while the
  // registry entry stays in place.
  std::optional<session::ActionReceiver> receiver_;
};

TEST_F(OtherSessionTest, ActionsForAnotherSessionGoThroughTheRegistryInCallOrder) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The handle is looked up by id and not by position, so the test does not depend on what else
  // getSessions() lists.
  EXPECT_EQ(run(*rt, "const s = __korvel_user_api.getSessions().find(s => s.id === 41);"
                     "s.send('one'); s.echo('two'); s.sendRaw('three'); s.reload(); JSON.stringify(s.profile)"),
            R"({"name":"Gandalf","subtext":"the grey"})");
  EXPECT_EQ(received(), (std::vector<std::string>{"SubmitLine", "Echo", "SendRaw", "Reload"}));
  // The four actions went to the other session's channel only; none was also put in the own queue.
  EXPECT_TRUE(take_actions().empty());
  EXPECT_EQ(run(*rt, "String(__korvel_user_api.byName('Gandalf'))"), "Session(41)");
  // Names are matched with regard to case, and a miss gives undefined rather than an exception.
  EXPECT_EQ(run(*rt, "String(__korvel_user_api.byName('gandalf'))"), "undefined");
}

TEST_F(OtherSessionTest, ASessionThatIsGoneDropsTheActionWithAWarningAndNoError) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // Has to exist before the first dropped action, since the warnings of all three cases are
  // checked together at the end.
  test::LogCapture log;
  // Not registered at all.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_session_send(4242, 'x')"), "no error");
  EXPECT_EQ(run(*rt, "JSON.stringify(ops.op_korvel_get_session_character(4242))"), "{}");
  // Registered, but its runtime has shut down (its queue is closed).
  receiver_.reset();
  // The lookup still succeeds here and it is the send into the closed channel that fails, which is
  // why this case has a warning text of its own.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_session_echo(41, 'x')"), "no error");
  // After it left the registry, its handle still works and drops its acts.
  runtime::registry::unregister_session(kOtherId, other_.get());
  // The handle is built through the class of the own session's handle, as the registry no longer
  // has an entry for 41. Its profile reads as an empty object.
  EXPECT_EQ(run(*rt, "const s = __korvel_user_api.session.constructor; const h = new s(41); h.send('x');"
                     "JSON.stringify(h.profile) + __korvel_user_api.getSessions().includes(41)"),
            "{}false");
  const std::string text = log.text();
  EXPECT_NE(text.find("Dropping action for unknown session 4242"), std::string::npos) << text;
  EXPECT_NE(text.find("Dropping action for session 41: runtime has shut down"), std::string::npos) << text;
  // This cannot match the earlier warning, since "session 4242" does not contain "session 41"; it
  // has to come from the send through the new handle.
  EXPECT_NE(text.find("Dropping action for unknown session 41"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvel::ops::testing

namespace korvel::ops::testing {
namespace {

// Hot loops get optimised, and optimised code calls the fast entries: they
// must give the same results and refusals as the generic ones.
TEST_F(KorvelOpsTest, FastEntriesAgreeWithTheGenericOnesInHotLoops) {
  // With no grants, the GMCP read and reloads of session 9 are refused, while the current
  // session's id and its own reload stay allowed.
  auto rt = make(package_isolate(), grants_with({}));
  ASSERT_TRUE(rt);
  // Expected results: 200000 calls times id 7 is 1400000; all 1000 GMCP reads are refused; i % 5
  // is 0 for 200 of the 1000 rounds, and only those reload session 7.
  EXPECT_EQ(run(*rt, "let sum = 0, refused = 0, reloads = 0;"
                     "for (let i = 0; i < 200000; i++) sum += ops.op_korvel_get_current_session();"
                     "for (let i = 0; i < 1000; i++) {"
                     "  try { ops.op_korvel_gmcp_enabled(); } catch (e) { if (e.message.includes('interop-read')) refused++; }"
                     "  try { ops.op_korvel_session_reload(i % 5 === 0 ? 7 : 9); reloads++; } catch (e) {}"
                     "}"
                     "sum + ' ' + refused + ' ' + reloads"),
            "1400000 1000 200");
  // Matches the 200 successful reloads, so the 800 refused ones left nothing in the queue.
  EXPECT_EQ(take_actions().size(), 200u);
}

}  // namespace
}  // namespace korvel::ops::testing

namespace korvel::ops::testing {
namespace {

// What a package's author meets: the api's send and echo from a package whose
// manifest asked for "echo" only.
TEST_F(KorvelOpsTest, ASandboxedPackageWithoutSendGetsTheExactRefusal) {
  auto rt = make(package_isolate(), grants_with({Capability::Echo}));
  ASSERT_TRUE(rt);
  EXPECT_EQ(thrown(*rt, "__korvel_user_api.send('kill rat')"),
            "Error: korvel: this package did not request the 'send' capability");
  EXPECT_EQ(thrown(*rt, "__korvel_user_api.echo('fine')"), "no error");
  EXPECT_EQ(thrown(*rt, "__korvel_user_api.getSessions()"),
            "Error: korvel: this package did not request the 'reach-others' capability");
  // Reading the own profile needs no capability: it answers with an empty object instead of a
  // refusal.
  EXPECT_EQ(run(*rt, "JSON.stringify(__korvel_user_api.getProfile())"), "{}");
  EXPECT_EQ(take_actions(), std::vector<std::string>{"Echo"});
}

}  // namespace
}  // namespace korvel::ops::testing
