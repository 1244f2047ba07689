// Line edit ops: what each op queues for the line in flight or for a
// numbered line, what the queued edit does to a line with multi-byte text,
// the colour arguments, the splice runs with their link handlers, and the
// gate and argument checks.

#include "core/lines/line_operation.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using lines::LineOperation;
using lines::StyleColor;
using session::RuntimeAction;

// "café noir": é is two bytes, so "noir" is bytes 6 to 10.
lines::SharedStyledLine cafe() {
  lines::StyledLine line;
  line.text = "caf\xc3\xa9 noir";
  // One green span covers the whole line. Span ends are exclusive and count bytes: c, a, f are 0
  // to 2, é is 3 and 4, the space is 5, and the text ends at 10, so a cut at 4 would fall inside
  // é.
  line.spans = {{lines::Style{StyleColor::ansi(2, false), StyleColor::default_background()}, 0, 10}};
  return lines::share(line);
}

class LineOpsTest : public KorvelOpsTest {
 protected:
  // The queued edits applied in order to `line`.
  lines::SharedStyledLine applied(lines::SharedStyledLine line) {
    // Each edit works on the result of the one before, so its offsets refer to the already changed
    // line. The queue is emptied afterwards, which lets a loop over cases start each one with
    // nothing pending.
    for (const auto& op : *session.line_operations) line = op.apply(line);
    session.line_operations->clear();
    return line;
  }
};

TEST_F(LineOpsTest, CurrentLineEditsAreQueuedAndEditTheLineByBytes) {
  const lines::Style red{StyleColor::ansi(1, true), StyleColor::default_background()};
  const lines::Style green{StyleColor::ansi(2, false), StyleColor::default_background()};
  const lines::Style plain{StyleColor::default_foreground(false), StyleColor::default_background()};
  // Expected spans follow from the byte counts. Inserting three bytes at 0 moves green from 0-10
  // to 3-13. Offsets of -1 land at the end, byte 10. An insert with begin before end overwrites
  // that range, so empty text over 5-10 deletes " noir". Replaced text keeps the green style but
  // stays a span of its own, whereas removing 3-6 joins what is left into one span, 10 - 3 = 7
  // bytes long. In the last case remove leaves "noir" at 0-4 and the insert then shifts it to 3-7.
  struct Case {
    const char* code;
    std::string text;
    std::pmr::vector<lines::VtSpan> spans;
  } cases[] = {
      {"ops.op_korvel_insert('>> ', 0, 0, null, null)", ">> caf\xc3\xa9 noir", {{plain, 0, 3}, {green, 3, 13}}},
      {"ops.op_korvel_insert('x', -1, -1)", "caf\xc3\xa9 noirx", {{green, 0, 10}, {plain, 10, 11}}},
      {"ops.op_korvel_insert(42, 5, 10)", "caf\xc3\xa9", {{green, 0, 5}}},  // a non-string text is empty
      {"ops.op_korvel_replace('\xc3\xa8', 3, 5)", "caf\xc3\xa8 noir", {{green, 0, 3}, {green, 3, 5}, {green, 5, 10}}},
      {"ops.op_korvel_highlight(6, 10, 'red')", "caf\xc3\xa9 noir", {{green, 0, 6}, {red, 6, 10}}},
      {"ops.op_korvel_highlight(3, 5, null, 'blue')",
       "caf\xc3\xa9 noir",
       {{green, 0, 3},
        {lines::Style{StyleColor::default_foreground(false), StyleColor::ansi(4, true)}, 3, 5},
        {green, 5, 10}}},
      {"ops.op_korvel_remove(3, 6)", "cafnoir", {{green, 0, 7}}},
      // A reversed range is empty at begin: nothing is doubled.
      {"ops.op_korvel_remove(6, 3)", "caf\xc3\xa9 noir", {{green, 0, 10}}},
      {"ops.op_korvel_insert('X', 6, 3)", "caf\xc3\xa9 Xnoir", {{green, 0, 6}, {plain, 6, 7}, {green, 7, 11}}},
      // Edits in one call apply in order, each to the line the one before left.
      {"ops.op_korvel_remove(0, 6); ops.op_korvel_insert('le ', 0, 0)", "le noir", {{plain, 0, 3}, {green, 3, 7}}},
  };
  auto rt = make();
  ASSERT_TRUE(rt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(thrown(*rt, c.code), "no error");
    // Edits of the line in flight go to session.line_operations only; the own-action queue is for
    // edits of numbered lines. The numbered-line test checks the opposite split.
    EXPECT_TRUE(take_actions().empty());
    const auto out = applied(cafe());
    EXPECT_EQ(std::string_view(out->text), c.text);
    EXPECT_EQ(out->spans, c.spans);
  }
}

TEST_F(LineOpsTest, NumberedLineEditsAreQueuedAsActions) {
  auto rt = make();
  ASSERT_TRUE(rt);
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_line_insert(3, 'a', 0, 0, 'red', null); ops.op_korvel_line_replace(4, 'b', 1, 2);"
                        "ops.op_korvel_line_highlight(5, 1, 2, {r: 1, g: 2, b: 3}, null); ops.op_korvel_line_remove(6, 0, 1);"
                        "ops.op_korvel_line_splice(7, [{text: 'c'}], 0, 0, [])"),
            "no error");
  EXPECT_TRUE(session.line_operations->empty());
  // take_actions() also moves the actions into `taken`, which the loop below reads, so this call
  // has to come first. The parentheses pick the vector constructor that makes five copies of the
  // name.
  ASSERT_EQ(take_actions(), (std::vector<std::string>(5, "EditBufferLine")));
  const lines::Style red{StyleColor::ansi(1, true), StyleColor::default_background()};
  const LineOperation want[] = {
      {LineOperation::Insert{lines::make_shared_text("a"), 0, 0, red}},
      {LineOperation::Replace{lines::make_shared_text("b"), 1, 2}},
      {LineOperation::Highlight{{StyleColor::rgb(1, 2, 3), StyleColor::default_background()}, 1, 2}},
      {LineOperation::Remove{0, 1}},
      {LineOperation::Splice{std::make_shared<const std::vector<lines::SpliceRun>>(
                                 std::vector<lines::SpliceRun>{{"c", std::nullopt, std::nullopt, std::nullopt}}),
                             0, 0}},
  };
  for (std::size_t i = 0; i < 5; ++i) {
    const auto* edit = taken[i].get_if<RuntimeAction::EditBufferLine>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->line_number, 3 + i);
    EXPECT_EQ(edit->operation, want[i]) << i;
  }
}

// A bare name and an object differ: 'red' gives ansi(1, true), but {color: 'red'} gives ansi(1,
// false) unless `bold` is truthy, for which 1 is enough. RGB parts are truncated and clamped to
// 0-255, so 12.6, -3 and 300 become 12, 0 and 255, and NaN becomes 0. An object lacking one of r,
// g and b is read as a named colour, which is why {r: 1, g: 2} complains about an undefined ANSI
// colour.
TEST_F(LineOpsTest, ColourArguments) {
  struct Case {
    const char* color;  // script expression, as the foreground of a highlight
    std::string outcome;
    std::optional<StyleColor> fg;
  } cases[] = {
      {"'red'", "no error", StyleColor::ansi(1, true)},
      {"'warn'", "no error", StyleColor::role_warn()},
      {"'default'", "no error", StyleColor::default_foreground(false)},
      {"{color: 'red'}", "no error", StyleColor::ansi(1, false)},
      {"{color: 'cyan', bold: 1}", "no error", StyleColor::ansi(6, true)},
      {"{r: 12.6, g: -3, b: 300}", "no error", StyleColor::rgb(12, 0, 255)},
      {"{r: Infinity, g: -Infinity, b: NaN}", "no error", StyleColor::rgb(255, 0, 0)},
      {"{color: 'red', bold: true}", "no error", StyleColor::ansi(1, true)},
      // A colour that cannot be read is refused, not dropped quietly.
      {"'purple'", "Error: korvel: Unknown color: purple", std::nullopt},
      {"'Red'", "Error: korvel: Unknown color: Red", std::nullopt},
      {"{r: 1, g: 2}", "Error: korvel: Unknown ANSI color: undefined", std::nullopt},
      {"{color: 'pink'}", "Error: korvel: Unknown ANSI color: pink", std::nullopt},
      {"{get color() { throw new Error('x') }}", "Error: korvel: Invalid color object", std::nullopt},
      {"5", "Error: korvel: Color must be a string or object", std::nullopt},
      {"''", "Error: korvel: Unknown color: ", std::nullopt},
  };
  auto rt = make();
  ASSERT_TRUE(rt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(thrown(*rt, std::string("ops.op_korvel_highlight(0, 1, ") + c.color + ", null)"), c.outcome);
    // An empty `fg` marks a case that must be refused, and then the queue has to be empty too. For
    // accepted cases the size is asserted before front(), which must not be called on an empty
    // queue.
    if (c.fg) {
      ASSERT_EQ(session.line_operations->size(), 1u);
      const auto& h = std::get<LineOperation::Highlight>(session.line_operations->front().op);
      EXPECT_EQ(h.style.fg, *c.fg);
      EXPECT_EQ(h.style.bg, StyleColor::default_background());
    } else {
      EXPECT_TRUE(session.line_operations->empty());
    }
    session.line_operations->clear();
  }
  // A background read as the default is the terminal's own; a bad
  // background is refused after a good foreground, queueing nothing.
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_insert('x', 0, 0, 'default', 'default')"), "no error");
  // This reference points into the queue, so both checks on it have to come before the clear
  // below.
  const auto& insert = std::get<LineOperation::Insert>(session.line_operations->front().op);
  EXPECT_EQ(insert.style.fg, StyleColor::default_foreground(false));
  EXPECT_EQ(insert.style.bg, StyleColor::default_background());
  session.line_operations->clear();
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_line_insert(1, 'x', 0, 0, 'red', 'mauve')"), "Error: korvel: Unknown color: mauve");
  EXPECT_TRUE(take_actions().empty());
}

TEST_F(LineOpsTest, SpliceRunsCarryColoursAndLinksOfTheCallingIsolate) {
  auto rt = make();
  ASSERT_TRUE(rt);
  ASSERT_EQ(thrown(*rt, "const f = () => {}; ops.op_korvel_splice([{text: 'go', fg: 'red', link: {send: 'north'}},"
                        "{text: 'a\\u001bb', bg: 'default', link: {cb: 1}}, {text: '!', fg: {color: 'blue', bold: false},"
                        "bg: {r: 1, g: 2, b: 3}}], 2, 4, [f, () => {}])"),
            "no error");
  ASSERT_EQ(session.line_operations->size(), 1u);
  const auto& splice = std::get<LineOperation::Splice>(session.line_operations->front().op);
  EXPECT_EQ(splice.begin, 2u);
  EXPECT_EQ(splice.end, 4u);
  // The token is the calling isolate's instance number and its name, joined by 0x1f. last_instance
  // is overwritten by every make(), so it must be read before another runtime is built. The
  // handler id in the expected link is 1 because this new isolate has registered nothing before,
  // so ids start at 0 and match the array indexes.
  const std::string token = std::to_string(last_instance) + "\x1fmain";
  const std::vector<lines::SpliceRun> want = {
      {"go", StyleColor::ansi(1, true), std::nullopt, lines::LinkAction::send("north")},
      {"ab", std::nullopt, StyleColor::default_background(), lines::LinkAction::callback(kOwnId, 1, token)},
      {"!", StyleColor::ansi(4, false), StyleColor::rgb(1, 2, 3), std::nullopt},
  };
  EXPECT_EQ(*splice.pieces, want);
}

// Two stages can refuse a splice. Arguments of the wrong shape give a TypeError, while well-formed
// ones with bad content give an Error with the "korvel: " prefix. Splice colours are stricter than
// those of the other edits: b: 256 is refused here, where a highlight clamps 300 to 255. With two
// callbacks the valid indexes are 0 and 1, so cb: 2 is out of range, and a callback that is not a
// function is refused even when no run links to it.
TEST_F(LineOpsTest, SpliceRefusalsQueueNothing) {
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"ops.op_korvel_splice([{fg: 'red'}], 0, 0, [])", "TypeError: missing field `text`"},
      {"ops.op_korvel_splice([{text: 'a', fg: 5}], 0, 0, [])",
       "TypeError: data did not match any variant of untagged enum ColorWire"},
      {"ops.op_korvel_splice([{text: 'a', fg: {r: 1, g: 2, b: 256}}], 0, 0, [])",
       "TypeError: data did not match any variant of untagged enum ColorWire"},
      {"ops.op_korvel_splice([{text: 'a', link: {cb: -1}}], 0, 0, [])",
       "TypeError: data did not match any variant of untagged enum LinkWire"},
      {"ops.op_korvel_splice([{text: 'a'}], 0, 0, {})", "TypeError: expected Array"},
      {"ops.op_korvel_splice([{text: 'a'}], 'x', 0, [])", "TypeError: expected u32"},
      {"ops.op_korvel_splice([{text: 'a\\nb'}], 0, 0, [])", "Error: korvel: styled run may not contain a newline"},
      {"ops.op_korvel_splice([{text: 'a', fg: 'mauve'}], 0, 0, [])", "Error: korvel: unknown color \"mauve\""},
      {"ops.op_korvel_splice([{text: 'a', bg: {color: 'Red', bold: true}}], 0, 0, [])",
       "Error: korvel: unknown ANSI color \"Red\""},
      {"ops.op_korvel_splice([{text: 'a', link: {cb: 2}}], 0, 0, [() => 1, () => 2])",
       "Error: korvel: link callback index out of range"},
      {"ops.op_korvel_splice([{text: 'a'}], 0, 0, [() => 1, 'nope'])", "Error: korvel: link callback must be a function"},
      {"ops.op_korvel_line_splice('1', [], 0, 0, [])", "TypeError: expected u32"},
  };
  auto rt = make();
  ASSERT_TRUE(rt);
  for (const Case& c : cases) {
    EXPECT_EQ(thrown(*rt, c.code), c.error) << c.code;
    // Both queues are checked after each case because a refused splice must leave no partial edit
    // behind. All cases share one runtime and session, so a leftover would also show up in the
    // cases that follow.
    EXPECT_TRUE(session.line_operations->empty()) << c.code;
    EXPECT_TRUE(take_actions().empty()) << c.code;
  }
}

TEST_F(LineOpsTest, EveryEditNeedsChangeDisplay) {
  const char* calls[] = {
      "ops.op_korvel_insert('a', 0, 0)",         "ops.op_korvel_replace('a', 0, 0)",
      "ops.op_korvel_highlight(0, 1, 'red')",    "ops.op_korvel_remove(0, 1)",
      "ops.op_korvel_splice([], 0, 0, [])",      "ops.op_korvel_line_insert(1, 'a', 0, 0)",
      "ops.op_korvel_line_replace(1, 'a', 0, 0)", "ops.op_korvel_line_highlight(1, 0, 1)",
      "ops.op_korvel_line_remove(1, 0, 1)",      "ops.op_korvel_line_splice(1, [], 0, 0, [])",
  };
  // The refused package holds two other capabilities, which shows that the gate asks for
  // change-display itself and not just for some grant. Both runtimes are package isolates, so the
  // grants are the only difference between them.
  auto refused = make(package_isolate(), grants_with({Capability::Panes, Capability::Echo}));
  auto allowed = make(package_isolate(), grants_with({Capability::ChangeDisplay}));
  ASSERT_TRUE(refused && allowed);
  for (const char* call : calls) {
    EXPECT_EQ(thrown(*refused, call), "Error: korvel: this package did not request the 'change-display' capability")
        << call;
    EXPECT_TRUE(session.line_operations->empty());
    EXPECT_TRUE(take_actions().empty());
    EXPECT_EQ(thrown(*allowed, call), "no error") << call;
    // Both runtimes queue into the same fixture session. What the allowed call queued has to go
    // before the next round, or the emptiness checks after the refused call would see it.
    session.line_operations->clear();
    take_actions();
  }
  // The arguments are converted before the gate.
  EXPECT_EQ(thrown(*refused, "ops.op_korvel_line_remove(1, 'x', 2)"), "TypeError: expected u32");
}

}  // namespace
}  // namespace korvel::ops::testing
