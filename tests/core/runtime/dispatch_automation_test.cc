// Script calls, automations, hotkeys, panes, maps and GMCP through the
// dispatcher.

#include <gtest/gtest.h>

#include "core/runtime/dispatch.h"
#include "core/runtime/registry.h"
#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;
using E = session::SessionEvent;
using test::RuntimeHarness;

config::HotkeyDefinition hotkey(std::string script, config::ScriptLang lang = config::ScriptLang::Plaintext) {
  config::HotkeyDefinition def;
  def.key = "F1";
  def.script = std::move(script);
  def.language = lang;
  return def;
}

// Keeps one of the two event kinds, in the order sent: true gives the ids of RegisterHotkey
// events, false those of UnregisterHotkey. Other events are skipped.
std::vector<std::uint64_t> registered_ids(const std::vector<E>& events, bool registered) {
  std::vector<std::uint64_t> ids;
  for (const auto& e : events) {
    if (registered) {
      if (auto* r = e.get_if<E::RegisterHotkey>()) ids.push_back(r->hotkey);
    } else if (auto* u = e.get_if<E::UnregisterHotkey>()) {
      ids.push_back(u->hotkey);
    }
  }
  return ids;
}

class DispatchAutomationTest : public test::TempHome {
 protected:
  // gtest builds a new fixture for each test, so hotkey ids start from 0 and the engine's call
  // list starts empty. The TempHome base is constructed first, which is why korvel_home() can be
  // used in this initializer.
  RuntimeHarness h{korvel_home()};
};

// Adding a hotkey with the same origin, name and isolate is a replacement: the second add
// withdraws id 0 and registers id 1. Because the old id isn't taken over, a key press still on its
// way for the old hotkey can't run the new script.
TEST_F(DispatchAutomationTest, HotkeyReplacedUnderTheSameKeyGetsANewId) {
  ASSERT_TRUE(h.handle(A::AddHotkey{std::nullopt, hotkey("n"), session::Origin(), session::share_text("go"), session::IsolateId::main()}));
  ASSERT_TRUE(h.handle(A::AddHotkey{std::nullopt, hotkey("s"), session::Origin(), session::share_text("go"), session::IsolateId::main()}));
  auto events = h.take_events();
  EXPECT_EQ(registered_ids(events, true), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(registered_ids(events, false), std::vector<std::uint64_t>{0});

  // A press of the withdrawn id is an error result, not a Message; turning it into a line for the
  // user is left to the action loop.
  auto gone = h.handle(A::HotkeyPressed{0});
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message(), "Hotkey 0 not found");

  auto pressed = h.handle(A::HotkeyPressed{1});
  ASSERT_TRUE(pressed.has_value());
  ASSERT_NE(pressed->get_if<session::ActionResult::FollowUps>(), nullptr);
}

// Plain text is split at the command separator, so "n;look" returns two ProcessCommand follow-ups,
// in order, and each then gets its own pass through the aliases.
TEST_F(DispatchAutomationTest, PlainHotkeyTextRunsAsSeparateCommands) {
  ASSERT_TRUE(h.handle(A::AddHotkey{std::nullopt, hotkey("n;look"), session::Origin(), session::share_text("k"), session::IsolateId::main()}));
  auto r = h.handle(A::HotkeyPressed{0});
  auto* follow = r->get_if<session::ActionResult::FollowUps>();
  ASSERT_NE(follow, nullptr);
  ASSERT_EQ(follow->actions.size(), 2u);
  EXPECT_EQ(*follow->actions[0].get_if<A::ProcessCommand>()->text, "n");
  EXPECT_EQ(*follow->actions[1].get_if<A::ProcessCommand>()->text, "look");
}

TEST_F(DispatchAutomationTest, HotkeyScriptCompilesInItsOwnIsolateAndItsErrorIsShown) {
  const auto pkg = session::IsolateId::package("alice", "tools", "1.0.0");
  // A script hotkey is compiled when it is added, in the isolate passed with the action. The
  // harness engine numbers compiled bodies from 100, so results[100], set below, is what a press
  // of this hotkey will produce.
  ASSERT_TRUE(h.handle(A::AddHotkey{std::nullopt, hotkey("boom()", config::ScriptLang::JS), session::Origin(), session::share_text("k"), pkg}));
  EXPECT_EQ(h.engine().calls.back(), "compile " + pkg.debug() + " boom()");
  h.engine().results[100] = make_error("ReferenceError: boom is not defined");
  auto r = h.handle(A::HotkeyPressed{0});
  ASSERT_TRUE(r.has_value());
  auto* message = r->get_if<session::ActionResult::Message>();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text, "Error in Javascript Function: ReferenceError: boom is not defined");
}

TEST_F(DispatchAutomationTest, HotkeyWhoseScriptDoesNotCompileIsStillRegistered) {
  h.engine().failing_scripts = {"("};
  ASSERT_TRUE(h.handle(A::AddHotkey{std::nullopt, hotkey("(", config::ScriptLang::JS), session::Origin(), session::share_text("k"),
                                    session::IsolateId::main()}));
  // Adding succeeds although the script is rejected: the user sees the syntax error and the hotkey
  // still gets id 0. With nothing compiled to run, a press simply ends in Done.
  auto events = h.take_events();
  EXPECT_EQ(test::render_batches(events), "A(Error adding script: SyntaxError: Unexpected token) E");
  EXPECT_EQ(registered_ids(events, true), std::vector<std::uint64_t>{0});
  EXPECT_TRUE(h.handle(A::HotkeyPressed{0})->is<session::ActionResult::Done>());
}

TEST_F(DispatchAutomationTest, DisabledSavedAliasAndTriggerStayDisabled) {
  config::AliasDefinition alias;
  alias.pattern = "^k$";
  alias.script = "kill rat";
  alias.enabled = false;
  ASSERT_TRUE(h.handle(A::AddAlias{alias, session::Origin(), session::share_text("k"), session::IsolateId::main(), std::nullopt}));
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"rat"};
  trigger.script = "kill rat";
  trigger.enabled = false;
  ASSERT_TRUE(h.handle(A::AddTrigger{trigger, session::Origin(), std::nullopt, std::nullopt, session::share_text("t"), session::IsolateId::main()}));
  ASSERT_EQ(h.inner().manager->aliases().size(), 1u);
  EXPECT_FALSE(h.inner().manager->aliases()[0].enabled);
  ASSERT_EQ(h.inner().manager->triggers().size(), 1u);
  EXPECT_FALSE(h.inner().manager->triggers()[0].enabled);

  // A disabled alias does not fire: the command goes out unchanged.
  h.inner().pending_actions->clear();
  ASSERT_TRUE(h.handle(A::ProcessCommand{session::share_text("k")}));
  // The text matches ^k$, so an enabled alias would have acted on it. A single pending send that
  // still holds "k" shows that matching passed over the disabled entry.
  ASSERT_EQ(h.inner().pending_actions->size(), 1u);
  EXPECT_EQ(*h.inner().pending_actions->front().get_if<A::SendUnlessCaptured>()->text, "k");
}

TEST_F(DispatchAutomationTest, ScriptThatKeepsItsCaptureFlagSwallowsTheCommand) {
  struct Case {
    bool capture;
    bool flag_set;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    RuntimeHarness local{korvel_home()};
    local.engine().runs_capture = c.capture;
    // The action takes a copy of the flag, yet the outcome is read from this one: copies share
    // their state. That link lets a SendUnlessCaptured holding the same flag see what the script
    // decided.
    session::CapturedFlag flag;
    auto r = local.handle(A::RunScript{std::make_shared<const session::CaptureList>(), session::IsolateId::main(), 5, flag, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(flag.is_set(), c.flag_set);
  }
}

TEST_F(DispatchAutomationTest, FailingScriptsBecomeMessages) {
  // One failing function, two wordings: the prefix depends on whether RunScript or CallJsFunction
  // ran it. Both return a value, not an error, so the failure reaches the user as ordinary message
  // text.
  h.engine().results[7] = make_error("TypeError: x");
  auto script = h.handle(A::RunScript{std::make_shared<const session::CaptureList>(), session::IsolateId::main(), 7, std::nullopt, 0});
  EXPECT_EQ(script->get_if<session::ActionResult::Message>()->text, "JavaScript Error: TypeError: x");
  auto function = h.handle(A::CallJsFunction{std::make_shared<const session::CaptureList>(), session::IsolateId::main(), 7, std::nullopt, 0});
  EXPECT_EQ(function->get_if<session::ActionResult::Message>()->text, "Error in Javascript Function: TypeError: x");
}

TEST_F(DispatchAutomationTest, UnknownAutomationsChangeNothing) {
  // Removing or disabling a name that isn't registered counts as done and sends no event, so
  // callers needn't check for existence first.
  for (auto action : std::vector<session::RuntimeAction>{A::SetAliasEnabled{session::Origin(), session::share_text("x"), session::IsolateId::main(), false},
                                                A::RemoveTrigger{session::Origin(), session::share_text("x"), session::IsolateId::main()},
                                                A::RemoveHotkey{session::Origin(), session::share_text("x"), session::IsolateId::main()}}) {
    auto r = h.handle(std::move(action));
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->is<session::ActionResult::Done>());
  }
  EXPECT_TRUE(h.take_events().empty());
}

TEST_F(DispatchAutomationTest, LinkClickForAnotherSessionIsForwardedThroughTheRegistry) {
  auto [tx, rx] = session::make_action_channel();
  // The last argument, 41, is the id under which the registry finds this session. The test keeps
  // the receiving end, so a forwarded action can be inspected here instead of being run.
  auto other = std::make_shared<runtime::Runtime>(runtime::Runtime{
      session::share_text("srv"), session::share_text("Alt"), session::share_text(""), tx,
      sync::BroadcastSender<session::AutomationEvent>(session::kAutomationBroadcastCapacity),
      sync::BroadcastSender<session::CatalogueEvent>(session::kCatalogueBroadcastCapacity),
      sync::make_channel<session::TaggedSessionEvent>(4).first, 41});
  runtime::registry::register_session(other);
  A::LinkCallback click{session::IsolateId::main(), 3, 9, 41, true, false, true};
  ASSERT_TRUE(h.handle(click));
  auto forwarded = rx.try_receive();
  ASSERT_TRUE(forwarded.has_value());
  auto* got = forwarded->get_if<A::LinkCallback>();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->callback, 9u);
  EXPECT_EQ(got->instance, 3u);
  EXPECT_TRUE(got->shift && !got->ctrl && got->alt);
  // The registry outlives this test, so the entry has to be removed. This also sets up the next
  // step, where session 41 can no longer be found.
  runtime::registry::unregister_session(41);

  // An absent session: logged and dropped.
  ASSERT_TRUE(h.handle(click));
  EXPECT_FALSE(rx.try_receive().has_value());

  // The own session runs the callback here.
  A::LinkCallback own{session::IsolateId::main(), 3, 9, 7, false, false, false};
  ASSERT_TRUE(h.handle(own));
  EXPECT_EQ(h.engine().calls.back(), "link 9");
}

TEST_F(DispatchAutomationTest, MapLocationReachesTheUserInterfaceBeforeTheScriptEvent) {
  h.engine().subscribers["map:room"] = {1};
  map::AreaId area{};
  // Only the last of the id's 16 bytes is set, which gives the UUID ending in 1 expected below.
  // The absent room number must become null in the JSON.
  area.value.data[15] = 1;
  auto r = h.handle(A::MapLocation{std::nullopt, area});
  ASSERT_NE(r->get_if<session::ActionResult::FollowUps>(), nullptr);
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].get_if<E::MapLocation>(), nullptr);
  EXPECT_EQ(h.engine().calls.back(),
            R"(emit map:room {"areaId":"00000000-0000-0000-0000-000000000001","roomNumber":null})");
  ASSERT_TRUE(h.inner().location->has_value());
}

TEST_F(DispatchAutomationTest, PaneOutputTable) {
  // In the expected text, A appends to the main pane and E ends its line, T5 appends to pane 5,
  // and C1 clears pane 1.
  struct Case {
    const char* name;
    session::RuntimeAction action;
    std::string updates;
  } cases[] = {
      {"echo by key 0 goes to the main pane",
       A::PaneEcho{session::PaneTarget{session::PaneTarget::ByKey{0}}, session::share_text("main"), session::share_text("hi"), session::PaneNamespace::user()},
       "A(hi) E"},
      {"echo by key to any pane appends, trailing line feed included",
       A::PaneEcho{session::PaneTarget{session::PaneTarget::ByKey{5}}, session::share_text("x"), session::share_text("a\nb\n"), session::PaneNamespace::user()},
       "T5(a) T5(b) T5()"},
      {"echo by unknown name is dropped",
       A::PaneEcho{session::PaneTarget{session::PaneTarget::ByName{}}, session::share_text("nope"), session::share_text("hi"), session::PaneNamespace::user()}, ""},
      {"clear by name flushes at once",
       A::PaneClear{session::PaneTarget{session::PaneTarget::ByName{}}, session::share_text("chat"), session::PaneNamespace::user()}, "C1"},
  };
  for (auto& c : cases) {
    // A fresh harness for each row keeps pane keys stable: the chat pane split below gets key 1,
    // so clearing it by name shows as C1. No pane was made with key 5, and the echo to it still
    // goes out, while an unknown name yields no output.
    RuntimeHarness local{korvel_home()};
    ASSERT_TRUE(local.inner().panes->split(session::PaneNamespace::user(), "chat", session::PaneKind::Terminal, std::nullopt));
    ASSERT_TRUE(local.handle(std::move(c.action)).has_value()) << c.name;
    // Updates may still sit in the output or may already have been sent, so both places are read.
    // Sent events come first and the rest follows after " | "; a row that left updates in both
    // would show that separator.
    auto batch = local.inner().output.flush_buffer_updates();
    std::string rendered = test::render_batches(local.take_events());
    if (batch) rendered += (rendered.empty() ? "" : " | ") + test::render_updates(**batch);
    EXPECT_EQ(rendered, c.updates) << c.name;
  }
}

TEST_F(DispatchAutomationTest, ClearingTheMainPaneCountsItsOpenLineOnce) {
  PaneRegistry panes;
  // A prompt without a line end is open and not yet counted. The clear has to close it and count
  // it exactly once, or later line numbers would drift; hence the counter of 1 and the append
  // ahead of C0.
  h.inner().output.route_partial_line(
      lines::share(lines::StyledLine::from_role_str("hp> ", lines::StyleColor::default_foreground())), {}, panes);
  ASSERT_TRUE(h.handle(A::PaneClear{session::PaneTarget{session::PaneTarget::ByKey{0}}, session::share_text("main"), session::PaneNamespace::user()}));
  EXPECT_EQ(h.inner().output.line_counter(), 1u);
  EXPECT_EQ(test::render_batches(h.take_events()), "A(hp> ) C0");
}

TEST_F(DispatchAutomationTest, CrossSessionPaneRequests) {
  ASSERT_TRUE(h.handle(A::SweepPanes{}));
  EXPECT_TRUE(h.take_events().empty());  // nothing removed: no event, no flush

  ASSERT_TRUE(h.handle(A::PaneSplit{0.3f, session::share_text("Chat"), session::PaneNamespace::user(), std::nullopt, 0, std::nullopt, 1}));
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  auto* opened = events[0].get_if<E::PaneOpened>();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(*opened->notice.pane.name, "Chat");
  EXPECT_EQ(opened->notice.reference, session::kMainPaneKey);
  EXPECT_EQ(opened->notice.size, 0.3f);

  // Without a size the window must be able to tell "none" from a fixed size.
  ASSERT_TRUE(h.handle(A::PaneSplit{std::nullopt, session::share_text("Map"), session::PaneNamespace::user(), std::nullopt, 0,
                                    std::nullopt, 3}));
  events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  opened = events[0].get_if<E::PaneOpened>();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->notice.size, std::nullopt);
  // The pane was opened as "Map", so names match whatever their case. The events of this close are
  // discarded next, to let the following check see only its own.
  ASSERT_TRUE(h.handle(A::PaneClose{session::share_text("map"), session::PaneNamespace::user()}));
  h.take_events();

  ASSERT_TRUE(h.handle(A::PaneClose{session::share_text("nothing"), session::PaneNamespace::user()}));
  EXPECT_TRUE(h.take_events().empty());
  ASSERT_TRUE(h.handle(A::PaneClose{session::share_text("chat"), session::PaneNamespace::user()}));
  events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].get_if<E::PaneClosed>(), nullptr);
}

TEST_F(DispatchAutomationTest, GmcpWhileOffAndItsReadyEvent) {
  EXPECT_TRUE(h.handle(A::GmcpDisabled{})->is<session::ActionResult::Done>());
  EXPECT_TRUE(h.handle(A::MsdpDisabled{})->is<session::ActionResult::Done>());
  EXPECT_TRUE(h.engine().calls.empty());  // nothing was on: no closed events

  // Sending while GMCP is off must not fail the action, and it makes no engine call: the full call
  // list at the end has no entry from it.
  ASSERT_TRUE(h.handle(A::GmcpSend{session::share_text("Char.Skills.Get"), std::nullopt}));
  h.inner().pending_actions->clear();

  ASSERT_TRUE(h.handle(A::GmcpEnabled{}));
  ASSERT_TRUE(h.handle(A::GmcpDisabled{}));
  // No handler is subscribed, yet both events are emitted. The GmcpDisabled at the top added no
  // entry, so a closed event needs an earlier ready.
  EXPECT_EQ(h.engine().calls, (std::vector<std::string>{"emit gmcp:ready {}", "emit gmcp:closed {}"}));
}

}  // namespace
}  // namespace korvel::runtime
