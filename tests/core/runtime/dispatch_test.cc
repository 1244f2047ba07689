/*
 * Drives single actions through the dispatcher with the harness's script engine and compares the
 * ways an action can leave something behind: follow-ups in its result, actions on the pending
 * queue, and events for the interface. The tests call handle() instead of running the loop, so
 * pending actions stay where they were put until a test inspects or clears them. Other cases cover
 * lifetime: when lines and reads are let go, and what happens once the interface's queue is gone.
 * The static checks guard the set of handlers at compile time.
 */
#include "core/runtime/dispatch.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/runtime/dispatch_handlers.h"
#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;
using test::RuntimeHarness;

// Checked when this file compiles: every alternative has a handler, the check
// rejects a payload without one, and game lines and echoes keep the path
// without a coroutine frame while the actions that wait for the interface
// take the other.
struct NotAnAction {};
static_assert(handlers::kEveryAlternativeHandled<session::RuntimeAction::Variant>);
static_assert(!handlers::Handled<NotAnAction>);
// One handled and one unhandled alternative: the whole variant must be rejected, so a single
// forgotten handler stops the build.
static_assert(!handlers::kEveryAlternativeHandled<std::variant<A::Noop, NotAnAction>>);
// A payload may sit in a Box. PayloadOf looks through it, giving RunScript itself.
static_assert(handlers::Handled<A::RunScript> && std::is_same_v<handlers::PayloadOf<session::Box<A::RunScript>>, A::RunScript>);
static_assert(handlers::kAtOnce<A::IncomingLine> && handlers::kAtOnce<A::PartialLine> &&
              handlers::kAtOnce<A::RouteCompleteLine> && handlers::kAtOnce<A::RoutePartialLine> &&
              handlers::kAtOnce<A::Echo> && handlers::kAtOnce<A::EchoStyled> && handlers::kAtOnce<A::GmcpMessage>);
static_assert(!handlers::kAtOnce<A::Connect> && !handlers::kAtOnce<A::ReadBatchEnd> &&
              !handlers::kAtOnce<A::EditBufferLine>);

constexpr std::string_view kNotSent = "Not connected: the command was not sent.";

// Turns a list into one comparable string. The two command kinds add their text in parentheses, so
// an empty command shows as "ProcessCommand()" and isn't lost.
std::string names(const std::vector<session::RuntimeAction>& actions) {
  std::string out;
  for (const auto& a : actions) {
    if (!out.empty()) out += ",";
    out += std::string(a.name());
    if (auto* p = a.get_if<A::ProcessCommand>()) out += "(" + *p->text + ")";
    if (auto* s = a.get_if<A::SendUnlessCaptured>()) out += "(" + *s->text + ")";
  }
  return out;
}

class DispatchTest : public test::TempHome {
 protected:
  RuntimeHarness h{korvel_home()};
};

// The default separator ";" turns "n;s;;e" into four commands, the third one empty. A leading "="
// is removed and the rest isn't split. A raw prefix is removed once, and each line after it is
// sent separately. The empty prefix has its own row because every string starts with the empty
// string, which would make all input raw.
TEST_F(DispatchTest, SubmittedLinesTable) {
  struct Case {
    const char* name;
    std::string prefix;
    std::string text;
    std::string follow_ups;  // returned FollowUps
    std::string pending;     // queued on the pending action queue
    std::string output;      // buffer updates after the action
  } cases[] = {
      {"separator splits, empty pieces kept", "\\\\", "n;s;;e", "ProcessCommand(n),ProcessCommand(s),ProcessCommand(),ProcessCommand(e)", "", ""},
      {"= sends one command to the aliases, separator included", "\\\\", "=say a;b", "", "SendUnlessCaptured(say a;b)", ""},
      {"raw prefix sends each line without aliases", "#", "#north\nsouth", "", "",
       "A(north) E A(" + std::string(kNotSent) + ") E | A(south) E A(" + std::string(kNotSent) + ") E"},
      {"empty prefix never matches", "", "look", "ProcessCommand(look)", "", ""},
  };
  for (const auto& c : cases) {
    RuntimeHarness local{korvel_home()};
    local.inner().raw_line_prefix = session::share_text(c.prefix);
    auto r = local.handle(A::SubmitLine{session::share_text(c.text)});
    ASSERT_TRUE(r.has_value()) << c.name;
    auto* follow = r->get_if<session::ActionResult::FollowUps>();
    EXPECT_EQ(follow ? names(follow->actions) : "", c.follow_ups) << c.name;
    EXPECT_EQ(names({local.inner().pending_actions->begin(), local.inner().pending_actions->end()}), c.pending)
        << c.name;
    EXPECT_EQ(test::render_batches(local.take_events()), c.output) << c.name;
  }
}

TEST_F(DispatchTest, ProcessCommandSendsThroughAliasesBeforeSysSendHandlers) {
  h.engine().subscribers["sys:send"] = {42};
  auto r = h.handle(A::ProcessCommand{session::share_text("look")});
  ASSERT_TRUE(r.has_value());
  // The order in the test's name rests on the loop, which runs pending actions ahead of returned
  // follow-ups: the send is on the queue, the handler's call in the result.
  EXPECT_EQ(h.pending_names(), std::vector<std::string>{"SendUnlessCaptured"});
  auto* follow = r->get_if<session::ActionResult::FollowUps>();
  ASSERT_NE(follow, nullptr);
  EXPECT_EQ(names(follow->actions), "CallJsFunction");
  EXPECT_EQ(h.engine().calls.back(), R"(emit sys:send {"command":"look"})");
}

TEST_F(DispatchTest, CapturedSendSendsNothing) {
  session::CapturedFlag flag;
  // A set flag means the command was captured; not even its echo or the not-connected notice may
  // appear.
  flag.set(true);
  auto r = h.handle(A::SendUnlessCaptured{flag, session::share_text("secret plan")});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(test::render_batches(h.take_events()), "");
}

TEST_F(DispatchTest, IncomingLineQueuesHandlersThenRoutingAndRoutesAtOnceWhenNothingWaits) {
  auto line = lines::share(lines::StyledLine::from_role_str("You see a troll.", lines::StyleColor::default_foreground()));
  ASSERT_TRUE(h.handle(A::IncomingLine{line}).has_value());
  EXPECT_TRUE(h.pending_names().empty());
  EXPECT_TRUE(h.engine().calls.empty());  // nobody subscribed: no event emitted
  EXPECT_EQ(h.engine().current_line, nullptr);
  EXPECT_EQ(h.inner().output.line_counter(), 1u) << "nothing fired: the line is shown at once";

  // An isolate with work to poll: the handler's call and the routing wait
  // for turns of their own.
  RuntimeHarness s{korvel_home()};
  s.engine().subscribers["sys:receive"] = {9};
  // ready_work rules out running the handler at once, so the pending queue makes the order
  // visible: handler first, routing last.
  s.engine().ready_work = true;
  ASSERT_TRUE(s.handle(A::IncomingLine{line}).has_value());
  EXPECT_EQ(s.pending_names(), (std::vector<std::string>{"CallJsFunction", "RouteCompleteLine"}));
  EXPECT_EQ(s.engine().calls.back(), R"(emit sys:receive {"text":"You see a troll."})");
  // This compares pointers: the engine holds the very line being handled and keeps it until
  // RouteCompleteLine, so handlers queued ahead of the routing still have it.
  EXPECT_EQ(s.engine().current_line, line);

  // Routing clears the current line and shows the line.
  s.inner().pending_actions->clear();
  ASSERT_TRUE(s.handle(A::RouteCompleteLine{line, nullptr}).has_value());
  EXPECT_EQ(s.engine().current_line, nullptr);
  EXPECT_EQ(s.inner().output.line_counter(), 1u);
}

TEST_F(DispatchTest, LinesTheOutputIsDoneWithAreDroppedOffTheRuntimeThread) {
  // Every line of a long flood goes through the session's release and is
  // gone soon after, while the runtime thread holds none of them.
  std::vector<std::weak_ptr<const lines::StyledLine>> seen;
  for (int i = 0; i < 3000; ++i) {
    auto line = lines::share_role_str(std::to_string(i), lines::StyleColor::default_foreground());
    // The weak pointer must be taken before the move below; it shows when a line is gone without
    // keeping it alive.
    seen.emplace_back(line);
    h.inner().output.append_counted_line(std::move(line));
    (void)h.inner().output.flush_buffer_updates();
  }
  // Lines beyond the limit leave in full batches and the remainder waits. If the limit were 1000
  // and the batch 300, 2000 lines would be over, 2000 % 300 = 200 would wait, and 1200 would be
  // kept. The flood has to exceed the limit for this to hold.
  const std::size_t kept = kEmittedLineLimit + (3000 - kEmittedLineLimit) % kLineReleaseBatch;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto gone = [&] {
    return std::count_if(seen.begin(), seen.end(), [](const auto& w) { return w.expired(); });
  };
  // The release happens on another thread, so the test polls. After ten seconds it gives up, and
  // the check below fails with the count reached.
  while (gone() < static_cast<long>(seen.size() - kept) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(gone(), static_cast<long>(seen.size() - kept));
  EXPECT_TRUE(seen.front().expired());
  EXPECT_FALSE(seen[seen.size() - kept].expired()) << "the newest stay for edits";
  bool named = false;
  // Linux lists the threads of the process here, each with its name in comm. The kernel keeps 15
  // characters and "korvel-drop-" takes 12, so the comparison works for ids of up to three digits.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    named = named || name == fmt::format("korvel-drop-{}", h.inner().id);
  }
  EXPECT_TRUE(named) << "the session's release thread";
}

// A read stays counted against the connection until the interface has taken
// the batch that shows its lines; a read that showed nothing is let go at
// once.
TEST_F(DispatchTest, ReadsAreReleasedWhenTheInterfaceTakesTheirLines) {
  auto backlog = std::make_shared<session::ReadBacklog>();
  h.inner().output.echo_str_sync("a line of the read");
  // add(1, 20) counts one line and 20 bytes. The handler ties that count to the batch it sends, so
  // destroying the batch is what lowers it.
  ASSERT_TRUE(h.handle(A::ReadBatchEnd{backlog->add(1, 20)}).has_value());
  EXPECT_EQ(backlog->lines(), 1u) << "the batch waits in the interface's queue";
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(backlog->lines(), 1u) << "held until the interface lets go of the batch";
  events.clear();
  EXPECT_EQ(backlog->lines(), 0u);
  EXPECT_EQ(backlog->bytes(), 0u);

  // With no lines there is no batch to carry the count, so the 6 bytes must be given back during
  // the action itself.
  ASSERT_TRUE(h.handle(A::ReadBatchEnd{backlog->add(0, 6)}).has_value());
  EXPECT_TRUE(h.take_events().empty());
  EXPECT_EQ(backlog->bytes(), 0u);
}

TEST_F(DispatchTest, EditOfAnUnrecordedLineStillReachesTheUserInterface) {
  lines::LineOperation op{lines::LineOperation::Insert{lines::make_shared_text(">"), 0, 0, {}}};
  ASSERT_TRUE(h.handle(A::EditBufferLine{op, 99}).has_value());
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 1u);
  auto* e = events[0].get_if<session::SessionEvent::LineOperation>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->line_number, 99u);
}

TEST_F(DispatchTest, ConnectionNoticesAndTheirScriptEvents) {
  h.engine().subscribers["sys:connect"] = {1};
  auto connected = h.handle(A::Connected{});
  ASSERT_TRUE(connected.has_value());
  ASSERT_NE(connected->get_if<session::ActionResult::FollowUps>(), nullptr);

  auto disconnected = h.handle(A::Disconnected{});
  ASSERT_TRUE(disconnected.has_value());
  // Nobody subscribed to sys:disconnect, hence Done instead of FollowUps. The event is emitted all
  // the same, unlike sys:receive, which is skipped without subscribers.
  EXPECT_TRUE(disconnected->is<session::ActionResult::Done>());
  EXPECT_EQ(h.engine().calls, (std::vector<std::string>{"emit sys:connect {}", "emit sys:disconnect {}"}));
  auto events = h.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].get_if<session::SessionEvent::Connected>(), nullptr);
  EXPECT_NE(events[1].get_if<session::SessionEvent::Disconnected>(), nullptr);
}

TEST_F(DispatchTest, ClosedUserInterfaceQueueFailsTheAction) {
  h.take_events();
  // Once ui_events is reset the notice can't be delivered, and handle() returns that as an error
  // instead of losing it silently.
  h.inner().ui_events.reset();
  auto r = h.handle(A::Connected{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "channel closed");
}

TEST_F(DispatchTest, LifecycleActions) {
  EXPECT_TRUE(h.handle(A::Reload{})->is<session::ActionResult::Reload>());
  EXPECT_TRUE(h.handle(A::Shutdown{})->is<session::ActionResult::Shutdown>());
  EXPECT_TRUE(h.handle(A::Noop{})->is<session::ActionResult::Done>());
  EXPECT_TRUE(h.handle(A::Disconnect{})->is<session::ActionResult::Done>());  // no connection: nothing
}

TEST_F(DispatchTest, SettingsChangedReplacesSeparatorAndPrefix) {
  config::ScriptSettings script;
  ASSERT_TRUE(h.handle(A::SettingsChanged{session::share_text("|"), session::share_text("!"),
                                           std::make_shared<const config::ScriptSettings>(script), false})
                  .has_value());
  // The new separator applies to the next submit: "a|b" now gives two commands, where the default
  // ";" would leave it whole.
  auto r = h.handle(A::SubmitLine{session::share_text("a|b")});
  EXPECT_EQ(names(r->get_if<session::ActionResult::FollowUps>()->actions), "ProcessCommand(a),ProcessCommand(b)");
}

}  // namespace
}  // namespace korvel::runtime
