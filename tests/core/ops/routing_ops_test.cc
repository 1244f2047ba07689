// Line routing ops: gag, redirect and copy fill the session's routing record
// with pane keys resolved in the caller's namespace; capture sets the
// isolate's flag.

#include "core/runtime/pane_registry.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using session::PaneKind;
using session::PaneNamespace;

class RoutingOpsTest : public KorvelOpsTest {
 protected:
  // The order of the splits matters: the registry hands out keys in sequence, so chat, log, board
  // and theirs get 1, 2, 3 and 4, with the main pane at 0. The tests below spell these numbers
  // out, so a pane added anywhere but at the end shifts their expected records.
  void SetUp() override {
    KorvelOpsTest::SetUp();
    auto& panes = *session.panes;
    chat = panes.split(PaneNamespace::user(), "Chat", PaneKind::Terminal, std::nullopt)->def;
    log = panes.split(PaneNamespace::user(), "log", PaneKind::Terminal, std::nullopt)->def;
    board = panes.split(PaneNamespace::user(), "board", PaneKind::Widgets, std::nullopt)->def;
    theirs = panes.split(PaneNamespace::package("alice", "tracker"), "mine", PaneKind::Terminal, std::nullopt)->def;
  }

  // Renders the record as one string, such as "- redirect=1 copies=1,0,", so a single comparison
  // covers all three fields. The redirect is optional, and "none" keeps an unset one apart from
  // key 0, the main pane.
  std::string routing() const {
    const auto& r = *session.line_routing;
    std::string out = r.gag ? "gag" : "-";
    out += " redirect=" + (r.redirect ? std::to_string(*r.redirect) : std::string("none")) + " copies=";
    for (auto k : r.copies) out += std::to_string(k) + ",";
    return out;
  }

  session::PaneDef chat, log, board, theirs;
};

// In the rows, -1 means the pane is looked up by name, ignoring case, so 'chat' and 'CHAT' both
// give 1; a number from 0 up is taken as the pane's key. A second redirect replaces the first,
// while copies accumulate in order without duplicates: chat, chat, main leaves "1,0,".
TEST_F(RoutingOpsTest, RequestsFillTheRecord) {
  struct Case {
    const char* code;
    std::string outcome;
    std::string record;
  } cases[] = {
      {"ops.op_korvel_gag()", "no error", "gag redirect=none copies="},
      {"ops.op_korvel_redirect(-1, 'chat')", "no error", "- redirect=1 copies="},
      {"ops.op_korvel_redirect(-1, 'CHAT')", "no error", "- redirect=1 copies="},
      {"ops.op_korvel_redirect(-1, 'chat'); ops.op_korvel_redirect(-1, 'log')", "no error", "- redirect=2 copies="},
      {"ops.op_korvel_redirect(-1, 'Main')", "no error", "- redirect=0 copies="},
      {"ops.op_korvel_copy(-1, 'chat'); ops.op_korvel_copy(-1, 'chat'); ops.op_korvel_copy(-1, 'main')", "no error",
       "- redirect=none copies=1,0,"},
      // A name id resolves without the name, which is then only for messages.
      {"ops.op_korvel_copy(2, 'whatever')", "no error", "- redirect=none copies=2,"},
      {"ops.op_korvel_redirect(0, 'x')", "no error", "- redirect=0 copies="},
      {"ops.op_korvel_redirect(-1, 'nope')", "Error: korvel: no pane named 'nope'", "- redirect=none copies="},
      {"ops.op_korvel_redirect(99, 'gone')", "Error: korvel: no pane named 'gone'", "- redirect=none copies="},
      // Another namespace's pane is invisible, by name and by name id.
      {"ops.op_korvel_copy(-1, 'mine')", "Error: korvel: no pane named 'mine'", "- redirect=none copies="},
      {"ops.op_korvel_copy(4, 'mine')", "Error: korvel: no pane named 'mine'", "- redirect=none copies="},
      {"ops.op_korvel_redirect(-1, 'board')", "Error: korvel: pane 'board' has no terminal to route lines to",
       "- redirect=none copies="},
      {"ops.op_korvel_redirect('x', 'chat')", "TypeError: expected i32", "- redirect=none copies="},
  };
  auto rt = make();
  ASSERT_TRUE(rt);
  // All rows share one runtime and one session, so the record is emptied before each; otherwise
  // the gag of the first row would still show in the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    *session.line_routing = {};
    EXPECT_EQ(thrown(*rt, c.code), c.outcome);
    // Checked for the throwing rows too: a refused request must leave the record untouched.
    EXPECT_EQ(routing(), c.record);
  }
}

TEST_F(RoutingOpsTest, GatesAndNamespaces) {
  const std::string refusal = "Error: korvel: this package did not request the '";
  // "panes" is tested before "change-display" for redirect and copy.
  auto display_only = make(package_isolate(), grants_with({Capability::ChangeDisplay}));
  ASSERT_TRUE(display_only);
  EXPECT_EQ(thrown(*display_only, "ops.op_korvel_gag()"), "no error");
  // The main pane exists in every namespace, so this error can only come from the missing
  // capability, not from the name lookup.
  EXPECT_EQ(thrown(*display_only, "ops.op_korvel_redirect(-1, 'main')"), refusal + "panes' capability");
  auto panes_only = make(package_isolate(), grants_with({Capability::Panes}));
  ASSERT_TRUE(panes_only);
  EXPECT_EQ(thrown(*panes_only, "ops.op_korvel_copy(-1, 'main')"), refusal + "change-display' capability");
  EXPECT_EQ(thrown(*panes_only, "ops.op_korvel_gag()"), refusal + "change-display' capability");
  // The package sees its own pane and main, not the user's.
  *session.line_routing = {};
  auto package = make(package_isolate(), grants_with({Capability::Panes, Capability::ChangeDisplay}));
  ASSERT_TRUE(package);
  // 'MINE' resolves to key 4, the pane split in the package's namespace during SetUp, and 'main'
  // to 0.
  EXPECT_EQ(thrown(*package, "ops.op_korvel_copy(-1, 'MINE'); ops.op_korvel_copy(-1, 'main')"), "no error");
  EXPECT_EQ(thrown(*package, "ops.op_korvel_copy(-1, 'chat')"), "Error: korvel: no pane named 'chat'");
  // The failed copy to 'chat' in between adds nothing after the two earlier keys.
  EXPECT_EQ(routing(), "- redirect=none copies=4,0,");
}

TEST_F(RoutingOpsTest, CaptureTakesOnlyTheBooleanTrue) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // Refers to the state inside the runtime, so each read in the loop sees what the latest call
  // left there; rt must outlive it.
  auto& state = *rt->op_state().try_get<KorvelOpState>();
  // The flag carries over between rows, so their order counts: "false" follows "true" to show the
  // flag being cleared, and "undefined" comes last, right after another "true", to show that a
  // non-boolean clears it as well instead of leaving it set.
  for (auto [value, want] : {std::pair{"true", true}, {"false", false}, {"1", false}, {"'yes'", false},
                             {"new Boolean(true)", false}, {"true", true}, {"undefined", false}}) {
    // Values of the wrong type are accepted without a TypeError, unlike the pane id of redirect.
    ASSERT_EQ(thrown(*rt, std::string("ops.op_korvel_capture(") + value + ")"), "no error");
    EXPECT_EQ(state.capture, want) << value;
  }
}

}  // namespace
}  // namespace korvel::ops::testing
