// Line and buffer reads: the line in flight as received, the number it will
// get, the recent numbered lines, and style runs as script records with
// byte offsets.

#include "core/runtime/session_output.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using lines::StyleColor;

class ReadOpsTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    session.line_counter = counter;
  }
  std::shared_ptr<std::uint64_t> counter = std::make_shared<std::uint64_t>(0);
};

// "é red": the word starts at byte 3, one more than its position in
// characters.
lines::SharedStyledLine sample() {
  lines::StyledLine line;
  line.text = "\xc3\xa9 red";
  line.spans = {{lines::Style{StyleColor::default_foreground(false), StyleColor::default_background()}, 0, 3},
                {lines::Style{StyleColor::ansi(1, true), StyleColor::rgb(1, 2, 3)}, 3, 6}};
  return lines::share(line);
}

TEST_F(ReadOpsTest, TheLineInFlight) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // No line in flight: empty text and styles; the number of the next line.
  *counter = 41;
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_get_current_line(), ops.op_korvel_get_current_line_styles(),"
                     "ops.op_korvel_get_current_line_number()])"),
            R"(["",[],42])");
  const auto line = sample();
  *session.current_line = line;
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_get_current_line(), ops.op_korvel_get_current_line_styles()])"),
            "[\"\xc3\xa9 red\",[{\"begin\":0,\"end\":3,\"fg\":\"default\",\"bg\":\"default\"},"
            "{\"begin\":3,\"end\":6,\"fg\":{\"color\":\"red\",\"bold\":true},\"bg\":{\"r\":1,\"g\":2,\"b\":3}}]]");
  // Queued edits do not change what is read while the line is in flight.
  ASSERT_EQ(thrown(*rt, "ops.op_korvel_remove(0, 3)"), "no error");
  EXPECT_EQ(run(*rt, "ops.op_korvel_get_current_line()"), "\xc3\xa9 red");
  // A line that no longer exists reads as none; so does a counter that is gone.
  *session.current_line = lines::SharedStyledLine(sample());
  EXPECT_EQ(run(*rt, "ops.op_korvel_get_current_line() + '|' + ops.op_korvel_get_current_line_styles().length"), "|0");
  counter.reset();
  EXPECT_EQ(run(*rt, "String(ops.op_korvel_get_current_line_number())"), "0");
}

TEST_F(ReadOpsTest, RecentNumberedLines) {
  auto rt = make();
  ASSERT_TRUE(rt);
  for (std::uint64_t n = 1; n <= 1500; ++n) {
    session.recent_lines->push_back({n, lines::share(lines::StyledLine::from_role_str(
                                            "line " + std::to_string(n), StyleColor::role_echo()))});
    while (session.recent_lines->size() > runtime::kEmittedLineLimit) session.recent_lines->pop_front();
  }
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_buffer_get_text(500), ops.op_korvel_buffer_get_styles(500),"
                     "ops.op_korvel_buffer_get_text(501), ops.op_korvel_buffer_get_text(1500),"
                     "ops.op_korvel_buffer_get_text(1501), ops.op_korvel_buffer_get_styles(1500)])"),
            R"([null,null,"line 501","line 1500",null,[{"begin":0,"end":9,"fg":"echo","bg":"default"}]])");
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_buffer_get_text('501')"), "TypeError: expected u32");
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_buffer_get_styles(null)"), "TypeError: expected u32");
}

// Results are built without running setters a script put on the
// prototypes, which could otherwise throw inside an op.
TEST_F(ReadOpsTest, ResultsIgnoreSettersOnThePrototypes) {
  auto rt = make();
  ASSERT_TRUE(rt);
  const auto line = sample();
  *session.current_line = line;
  ASSERT_EQ(run(*rt, "Object.defineProperty(Object.prototype, 'fg', { set() { throw new Error('trap') } });"
                     "Object.defineProperty(Array.prototype, '0', { set() { throw new Error('trap') } }); 'ok'"),
            "ok");
  EXPECT_EQ(run(*rt, "const s = ops.op_korvel_get_current_line_styles(); s.length + ' ' + JSON.stringify(s[1].fg)"),
            "2 {\"color\":\"red\",\"bold\":true}");
}

}  // namespace
}  // namespace korvel::ops::testing
