// Pane ops: split, close, echo, clear, list and resolve on the own session,
// the registry's refusals with their exact texts, namespaces, and actions
// for another session.

#include "core/runtime/pane_registry.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using session::RuntimeAction;

// Builds the script source for one split call on session 7, the caller's own. ref and direction go
// between single quotes unescaped, so neither may hold a quote; spec is pasted in as a raw object
// literal. JSON.stringify lets a test compare the whole result, field order included, as one
// string.
std::string split(std::string_view ref, std::string_view direction, std::string_view spec) {
  return "JSON.stringify(ops.op_korvel_pane_split(7, '" + std::string(ref) + "', '" + std::string(direction) + "', " +
         std::string(spec) + "))";
}

// The steps share one session and build on each other: new panes get nameId 1, 2 and 3 in order of
// creation, so a split added in between shifts the numbers expected after it.
TEST_F(KorvelOpsTest, SplittingPanes) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, split("main", "left", "{name: 'Chat', width: 300}")),
            R"({"name":"Chat","kind":"terminal","isMain":false,"nameId":1,"created":true})");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"PaneOpened"});
  // This refers into taken, which the next take_actions() refills, so read the notice before
  // calling that again.
  const auto& opened = taken[0].get_if<RuntimeAction::PaneOpened>()->notice;
  // 'left' arrives as direction 0, and a left split takes its size from width.
  EXPECT_EQ(opened.direction, 0u);
  EXPECT_EQ(opened.size, 300.0f);
  EXPECT_EQ(opened.reference, session::kMainPaneKey);
  EXPECT_EQ(*opened.pane.name, "Chat");

  // The same name in any case is the same pane, still named as first given.
  EXPECT_EQ(run(*rt, split("main", "left", "{name: 'CHAT'}")),
            R"({"name":"Chat","kind":"terminal","isMain":false,"nameId":1,"created":false})");
  // Finding an existing pane is answered with created false and queues no action.
  EXPECT_TRUE(take_actions().empty());
  // Beside Chat, below, with a size that is no size.
  EXPECT_EQ(run(*rt, split("chat", "bottom", "{name: 'log', width: 50, height: -5}")),
            R"({"name":"log","kind":"terminal","isMain":false,"nameId":2,"created":true})");
  ASSERT_EQ(take_actions(), std::vector<std::string>{"PaneOpened"});
  // The reference 'chat' is matched without regard to case and arrives as the key of Chat, 1.
  EXPECT_EQ(taken[0].get_if<RuntimeAction::PaneOpened>()->notice.reference, 1u);
  // A bottom split does not fall back on width: 50 would be a usable size, but height is -5, so
  // the notice carries no size at all.
  EXPECT_EQ(taken[0].get_if<RuntimeAction::PaneOpened>()->notice.size, std::nullopt);
  // A changed title bar of an existing pane, main included, is a notice; an
  // unchanged one queues nothing.
  EXPECT_EQ(run(*rt, split("main", "top", "{name: 'Main', titleBar: 'always-show'}")),
            R"({"name":"main","kind":"terminal","isMain":true,"nameId":0,"created":false})");
  EXPECT_EQ(take_actions(), std::vector<std::string>{"PaneNotice"});
  // The nine characters compared show just that a pane object came back; the point of this step is
  // the empty queue checked next.
  EXPECT_EQ(run(*rt, split("main", "top", "{name: 'main', titleBar: 'always-show'}")).substr(0, 9), "{\"name\":\"");
  EXPECT_TRUE(take_actions().empty());
  // A widgets pane; split by an unknown reference lands beside main.
  EXPECT_EQ(run(*rt, split("nowhere", "right", "{name: 'board', terminal: false}")),
            R"({"name":"board","kind":"widgets","isMain":false,"nameId":3,"created":true})");
  // The names are not compared here; the call is needed to load the new action into taken.
  take_actions();
  EXPECT_EQ(taken[0].get_if<RuntimeAction::PaneOpened>()->notice.reference, session::kMainPaneKey);
}

// The cases run in one session, so a refusal must leave the registry as it was. A pane 'x' left
// behind by a refused split would use up a place and make the count towards the cap below fail
// early.
TEST_F(KorvelOpsTest, PaneRefusalsHaveTheRegistrysTexts) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // board (widgets) and chat (terminal) give the cases something to collide with, and they are the
  // first two of the 16 panes counted below.
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'board', terminal: false})"), "no error");
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'chat'})"), "no error");
  // Removes the two PaneOpened actions, or the first case would find the queue filled.
  take_actions();
  // One character over the limit of 64.
  const std::string long_name(65, 'x');
  struct Case {
    std::string code;
    std::string error;
  } cases[] = {
      {"ops.op_korvel_pane_split(7, 'main', 'Left', {name: 'x'})", "Error: korvel: invalid split direction 'Left'"},
      {"ops.op_korvel_pane_split(7, 'main', 'up', {name: 'x', titleBar: 'hidden'})",
       "Error: korvel: invalid split direction 'up'"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'x', titleBar: 'hidden'})",
       "Error: korvel: invalid titleBar 'hidden'"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: ''})", "Error: korvel: invalid pane name: name is empty"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: '" + long_name + "'})",
       "Error: korvel: invalid pane name: name is longer than 64 characters"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'a\\tb'})",
       "Error: korvel: invalid pane name: name contains control characters"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'Get'})", "Error: korvel: 'Get' is a reserved pane name"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'THEN'})", "Error: korvel: 'THEN' is a reserved pane name"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'Board'})",
       "Error: korvel: pane 'Board' already exists with a different kind"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {name: 'Main', terminal: false})",
       "Error: korvel: pane 'Main' already exists with a different kind"},
      {"ops.op_korvel_pane_split(7, 'main', 'left', {width: 3})", "TypeError: missing field `name`"},
      {"ops.op_korvel_pane_split('7', 'main', 'left', {name: 'x'})", "TypeError: expected u32"},
      {"ops.op_korvel_pane_close(7, 'MAIN')", "Error: korvel: the main pane cannot be closed"},
      {"ops.op_korvel_pane_echo(7, 'nope', 'x')", "Error: korvel: no pane named 'nope'"},
      {"ops.op_korvel_pane_clear(7, 'board')", "Error: korvel: pane 'board' has no terminal"},
      {"ops.op_korvel_pane_echo(7, 'board', 'x')", "Error: korvel: pane 'board' has no terminal"},
      {"ops.op_korvel_pane_list(9)",
       "Error: korvel: cross-session pane introspection is not supported (panes.list/get/exists are own-session only)"},
      {"ops.op_korvel_pane_resolve(9, 'chat')",
       "Error: korvel: cross-session pane introspection is not supported (panes.list/get/exists are own-session only)"},
  };
  // Where a call has two faults, the expected text fixes the order of the checks: 'up' with
  // titleBar 'hidden' reports the direction. Directions are case-sensitive ('Left' is refused),
  // while reserved names are not ('THEN' is refused).
  for (const Case& c : cases) {
    EXPECT_EQ(thrown(*rt, c.code), c.error) << c.code;
    EXPECT_TRUE(take_actions().empty()) << c.code;
  }
  // The cap: 16 panes besides main; a name already open still splits.
  for (int i = 2; i < 16; ++i) {
    // p2 to p15 are 14 panes, which with board and chat makes exactly 16.
    ASSERT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'p" + std::to_string(i) + "'})"),
              "no error");
  }
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'one too many'})"),
            "Error: korvel: pane cap exceeded: at most 16 non-main panes per session");
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'p2'})"), "no error");
  // Closing p2 frees its place at once, so a new name fits within the same script.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_pane_close(7, 'p2'); ops.op_korvel_pane_split(7, 'main', 'left', {name: 'x'})"),
            "no error");
}

TEST_F(KorvelOpsTest, EchoClearCloseListAndResolve) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // Five calls give four actions: the second close of chat neither throws nor queues anything.
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'left', {name: 'Chat'});"
                        "ops.op_korvel_pane_echo(7, 'chat', 'a\\nb\\n'); ops.op_korvel_pane_clear(7, 'main');"
                        "ops.op_korvel_pane_close(7, 'chat'); ops.op_korvel_pane_close(7, 'chat')"),
            "no error");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"PaneOpened", "PaneEcho", "PaneClear", "PaneClosed"}));
  const auto* echo = taken[1].get_if<RuntimeAction::PaneEcho>();
  // The op turns the name into a key before queueing, so the action holds 1 rather than 'chat'.
  EXPECT_EQ(echo->target, (session::PaneTarget{session::PaneTarget::ByKey{1}}));
  EXPECT_EQ(*echo->text, "a\nb\n");
  EXPECT_EQ(taken[2].get_if<RuntimeAction::PaneClear>()->target, (session::PaneTarget{session::PaneTarget::ByKey{0}}));
  EXPECT_EQ(taken[3].get_if<RuntimeAction::PaneClosed>()->pane, 1u);

  // list: main first, then the caller's panes in creation order; another
  // namespace's panes are absent.
  session.panes->split(session::PaneNamespace::package("alice", "tracker"), "log", session::PaneKind::Terminal,
                       std::nullopt);
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_pane_split(7, 'main', 'top', {name: 'b'});"
                        "ops.op_korvel_pane_split(7, 'main', 'top', {name: 'a', terminal: false})"),
            "no error");
  // b gets 3 because numbers are shared between namespaces and not reused here: the closed Chat
  // had 1 and the other namespace's log has 2.
  EXPECT_EQ(run(*rt, "ops.op_korvel_pane_list(7).map(p => p.name + ':' + p.kind + ':' + p.nameId).join(' ')"),
            "main:terminal:0 b:terminal:3 a:widgets:4");
  // Resolve ignores case too, and a name held in another namespace gives null instead of an error.
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_pane_resolve(7, 'B'), ops.op_korvel_pane_resolve(7, 'log')])"),
            R"([{"name":"b","kind":"terminal","isMain":false,"nameId":3,"created":false},null])");
  // A second runtime on the same session, running as the package that owns log: it sees main and
  // its own pane, but not b or a.
  auto package = make(package_isolate(), grants_with({Capability::Panes}));
  ASSERT_TRUE(package);
  EXPECT_EQ(run(*package, "ops.op_korvel_pane_list(7).map(p => p.name).join(' ')"), "main log");
}

TEST_F(KorvelOpsTest, PaneGates) {
  // The common start of the texts, up to the opening quote; each check adds the capability name
  // and the closing quote.
  const std::string refusal = "Error: korvel: this package did not request the '";
  auto none = make(package_isolate(), grants_with({}));
  auto panes = make(package_isolate(), grants_with({Capability::Panes}));
  ASSERT_TRUE(none && panes);
  // Both capabilities are lacking for session 9, and panes is the one reported, so it is checked
  // first.
  EXPECT_EQ(thrown(*none, "ops.op_korvel_pane_split(9, 'main', 'left', {name: 'x'})"), refusal + "panes' capability");
  EXPECT_EQ(thrown(*none, "ops.op_korvel_pane_list(7)"), refusal + "panes' capability");
  EXPECT_EQ(thrown(*panes, "ops.op_korvel_pane_echo(9, 'x', 'y')"), refusal + "reach-others' capability");
  // The missing capability is reported ahead of the refusal of cross-session introspection that
  // the default runtime gets for session 9.
  EXPECT_EQ(thrown(*panes, "ops.op_korvel_pane_resolve(9, 'x')"), refusal + "reach-others' capability");
  // Styled echo passes the same gate, even with empty text.
  EXPECT_EQ(thrown(*none, "ops.op_korvel_pane_echo_styled(7, 'main', '', new Uint32Array([0, 0]), [])"),
            refusal + "panes' capability");
  EXPECT_TRUE(take_actions().empty());
}

}  // namespace
}  // namespace korvel::ops::testing
