/*
 * Feeds raw terminal bytes to a `VtProcessor` and compares what it posts: finished lines, partial
 * lines and restarts after a carriage return. `RecordingSink` keeps the posts in order, `Fixture`
 * ties one to a processor and a raw-capture flag, and `single_line` handles input that must give
 * exactly one line. Bytes go in through `on_data`, while `end_of_read` and `on_prompt` push out
 * text that is still pending. Many tests feed the same input whole and in pieces, because the
 * lines must not depend on how reads happen to split the stream.
 */
#include "core/ansi/vt_processor.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lines/line_invariants.h"

namespace korvel::ansi {
namespace {

using lines::LinkAction;
using lines::LinkSpan;
using lines::SharedStyledLine;
using lines::Style;
using lines::StyleColor;
using lines::VtSpan;

// Which sink call a post came from. Refused links are kept apart, in their own list.
enum class Kind { Line, Partial, Restarted };

struct Posted {
  Kind kind;
  // Null for `Restarted`, so loops over the posts have to test it before they look inside.
  SharedStyledLine line;
};

// Stands in for the receiver of lines. The bool each method returns tells the processor whether
// the receiver still accepts posts; a false makes it finish.
class RecordingSink : public VtSink {
 public:
  bool incoming_line(SharedStyledLine line) override { return record(Kind::Line, std::move(line)); }
  bool partial_line(SharedStyledLine line) override { return record(Kind::Partial, std::move(line)); }
  bool line_restarted() override { return record(Kind::Restarted, nullptr); }
  // Copies the command out of the view, so the record does not depend on how long the processor
  // keeps the text. It does not use up `accept_left`.
  bool link_refused(std::string_view command) override {
    refused.emplace_back(command);
    return true;
  }

  std::vector<Posted> posted;
  std::vector<std::string> refused;
  // The default is large enough that no test reaches it; a test that wants a closing receiver
  // lowers it.
  int accept_left = 1 << 30;  // posts accepted before the receiver "closes"

 private:
  bool record(Kind kind, SharedStyledLine line) {
    // The count is tested before it is lowered: with 1 left, the first post is kept and the second
    // is refused. A refused post is not recorded.
    if (accept_left-- <= 0) return false;
    posted.push_back({kind, std::move(line)});
    return true;
  }
};

// Kinds and texts of everything posted, as "L:text", "P:text" and "R".
std::vector<std::string> summary(const std::vector<Posted>& posted) {
  std::vector<std::string> out;
  for (const Posted& p : posted) {
    // The restart case must not touch `line`, which is null there.
    switch (p.kind) {
      case Kind::Line: out.push_back("L:" + std::string(p.line->text)); break;
      case Kind::Partial: out.push_back("P:" + std::string(p.line->text)); break;
      case Kind::Restarted: out.push_back("R"); break;
    }
  }
  return out;
}

const Style kDefault{};
// A style with the given foreground on the default background, which is what most rows of the
// colour table expect.
Style fg(StyleColor c) { return Style{c, StyleColor::default_background()}; }

// `sink` and `capture` come before `vt` because the processor is built from both. The flag is
// shared so that a test can switch it while the processor is in use. It starts as false; tests
// that need capture from the first byte set it and then build a processor of their own.
struct Fixture {
  RecordingSink sink;
  std::shared_ptr<std::atomic<bool>> capture = std::make_shared<std::atomic<bool>>(false);
  VtProcessor vt{sink, capture};
};

// Runs the bytes through a fresh processor and returns the one line they must give, or null if
// nothing was posted. The shared line stays usable after the local fixture is gone.
SharedStyledLine single_line(const std::string& bytes) {
  Fixture f;
  f.vt.on_data(bytes);
  EXPECT_EQ(f.sink.posted.size(), 1u) << bytes;
  if (f.sink.posted.empty()) return nullptr;
  EXPECT_EQ(f.sink.posted[0].kind, Kind::Line);
  return f.sink.posted[0].line;
}

// The colour arrives before any text, so the default style leaves an empty run from 0 to 0 and the
// red run covers 0 to 3. Lines can therefore start with a run of no length.
TEST(VtProcessorTest, ColourRunOverThreeLetters) {
  const SharedStyledLine line = single_line("\x1b[31mabc\n");
  EXPECT_EQ(line->text, "abc");
  EXPECT_EQ(line->spans,
            (std::pmr::vector<VtSpan>{{kDefault, 0, 0}, {fg(StyleColor::ansi(1, false)), 0, 3}}));
  // Capture is off in the fixture, and then the raw text is absent rather than empty.
  EXPECT_FALSE(line->raw.has_value());
}

struct SgrCase {
  const char* sgr;
  // The style of the letter printed after the sequences, not of runs closed before it.
  Style want;
};

// Each row is checked twice, fed whole and byte by byte, so the quick path and the parser's own
// steps must agree on every sequence.
TEST(VtProcessorTest, SgrTable) {
  // Bold lives in the colour, so it is lost once an RGB colour is set. Indexes 0 to 15 become
  // named colours, 9 being bright 1. Index 110 is 94 into the 6x6x6 cube, 94 = 2*36 + 3*6 + 4, and
  // the wanted 85, 128 and 170 fit level*256/6 rounded down. Greys run from 0 at 232 to 255 at
  // 255: 244 is step 12 of 23, and 12*255/23 gives 133. Components above 255 are capped, and
  // missing ones count as 0.
  const std::vector<SgrCase> cases = {
      {"\x1b[1m\x1b[31m", fg(StyleColor::ansi(1, true))},
      {"\x1b[1m\x1b[38;5;196m\x1b[31m", fg(StyleColor::ansi(1, false))},  // bold lost at Rgb
      {"\x1b[38;5;231m", fg(StyleColor::rgb(213, 213, 213))},
      {"\x1b[38;5;255m", fg(StyleColor::rgb(255, 255, 255))},
      {"\x1b[38;5;244m", fg(StyleColor::rgb(133, 133, 133))},
      {"\x1b[38;5;232m", fg(StyleColor::rgb(0, 0, 0))},
      {"\x1b[38;5;9m", fg(StyleColor::ansi(1, true))},
      {"\x1b[38;5;3m", fg(StyleColor::ansi(3, false))},
      {"\x1b[38;5;110m", fg(StyleColor::rgb(85, 128, 170))},
      {"\x1b[38;5m", fg(StyleColor::ansi(0, false))},  // missing index is 0
      {"\x1b[38:2:1:2:3m", fg(StyleColor::rgb(1, 2, 3))},
      {"\x1b[38:2:0:1:2:3m", fg(StyleColor::rgb(1, 2, 3))},
      {"\x1b[38:5:12m", fg(StyleColor::ansi(4, true))},
      {"\x1b[38;2;300m", fg(StyleColor::rgb(255, 0, 0))},
      {"\x1b[38;2;10;;30m", fg(StyleColor::rgb(10, 0, 30))},
      {"\x1b[48;2;1;2;3;32m", Style{StyleColor::ansi(2, false), StyleColor::rgb(1, 2, 3)}},
      {"\x1b[48:5:1m", Style{StyleColor::default_foreground(), StyleColor::ansi(1, false)}},
      {"\x1b[38;7;1m", fg(StyleColor::default_foreground(true))},  // 7 is skipped over, 1 bolds
      {"\x1b[32:1m", kDefault},                                      // unknown colon group
      {"\x1b[31;m", kDefault},                                       // trailing empty resets
      {"\x1b[31m\x1b[m", kDefault},
      {"\x1b[31m\x1b[0m", kDefault},
      {"\x1b[?31m", kDefault},
      {"\x1b[31m\x1b[>1m", fg(StyleColor::ansi(1, false))},
      {"\x1b[1m", fg(StyleColor::default_foreground(true))},
      {"\x1b[1;39m", fg(StyleColor::default_foreground(true))},  // 39 carries bold
      {"\x1b[1;33;22m", fg(StyleColor::ansi(3, false))},
      {"\x1b[1;33;2m", fg(StyleColor::ansi(3, false))},
      {"\x1b[38;2;9;9;9;1m", fg(StyleColor::rgb(9, 9, 9))},  // Rgb carries no bold
      {"\x1b[1;94m\x1b[35m", fg(StyleColor::ansi(5, true))},
      {"\x1b[95;22m", fg(StyleColor::ansi(5, false))},
      {"\x1b[44;101m", Style{StyleColor::default_foreground(), StyleColor::ansi(1, true)}},
      {"\x1b[44;49m", kDefault},
      {"\x1b[3;4;5;7;9m", kDefault},  // italic, underline, blink, inverse, strike: not honoured
      {"\x1b[99999999999m", kDefault},
      // Extended colours take the groups after them, cut short or not.
      {"\x1b[38;2;7m", fg(StyleColor::rgb(7, 0, 0))},
      {"\x1b[38;2m", fg(StyleColor::rgb(0, 0, 0))},
      {"\x1b[48;2;1;2m", Style{StyleColor::default_foreground(), StyleColor::rgb(1, 2, 0)}},
      {"\x1b[38m", kDefault},
      {"\x1b[31;38m", fg(StyleColor::ansi(1, false))},
      {"\x1b[38;5;2;41m", Style{StyleColor::ansi(2, false), StyleColor::ansi(1, false)}},
      {"\x1b[38;38;5;1m", fg(StyleColor::ansi(1, false))},
      {"\x1b[48;38;5;1m", fg(StyleColor::ansi(1, false))},
      {"\x1b[31;38;m", kDefault},  // the empty kind resets
      {"\x1b[38;5:3m", fg(StyleColor::ansi(0, false))},  // kind group in colon form
      {"\x1b[38;5;3:9m", fg(StyleColor::ansi(3, false))},
      {"\x1b[38;1:2;1m", fg(StyleColor::default_foreground(true))},
      // 32 elements are kept; a 33rd drops the whole sequence.
      {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m", fg(StyleColor::ansi(1, true))},
      {"\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m", kDefault},
  };
  for (const SgrCase& c : cases) {
    // Printed in escaped form, so a failure message shows the escape byte instead of sending it to
    // the terminal.
    SCOPED_TRACE(testing::PrintToString(std::string(c.sgr)));
    // The one letter gives the final style something to cover; without it the last run would be
    // empty.
    const std::string bytes = std::string(c.sgr) + "x\n";
    const SharedStyledLine line = single_line(bytes);
    // `single_line` returns null when nothing was posted, and the checks below would then read
    // through it.
    ASSERT_TRUE(line);
    ASSERT_FALSE(line->spans.empty());
    // Looks at the last run because a change of style before the letter leaves an empty run in
    // front.
    EXPECT_EQ(line->spans.back(), (VtSpan{c.want, 0, 1}));
    // Byte by byte, every sequence goes through the parser's own steps.
    Fixture f;
    for (char b : bytes) f.vt.on_data(std::string_view(&b, 1));
    ASSERT_EQ(f.sink.posted.size(), 1u);
    // Compares the whole lines and not just the last run, so differing empty runs would show up
    // too.
    EXPECT_EQ(*f.sink.posted[0].line, *line);
  }
}

// Green is set once and holds over two line ends until the reset. Even a line without text keeps
// one run, so code that reads the first or last run of a line has something to read.
TEST(VtProcessorTest, StyleCarriesAcrossLinesAndEveryLineHasARun) {
  Fixture f;
  f.vt.on_data("\x1b[32mab\n\ncd\x1b[0m\n");
  ASSERT_EQ(f.sink.posted.size(), 3u);
  const Style green = fg(StyleColor::ansi(2, false));
  // The blank line has a single green run from 0 to 0.
  EXPECT_EQ(f.sink.posted[1].line->spans, (std::pmr::vector<VtSpan>{{green, 0, 0}}));
  // The reset comes after the last letter, so it opens a default run at 2 that stays empty.
  EXPECT_EQ(f.sink.posted[2].line->spans, (std::pmr::vector<VtSpan>{{green, 0, 2}, {kDefault, 2, 2}}));
}

TEST(VtProcessorTest, DroppedSequencesAndControlsLeaveNoTrace) {
  // The literal is split in places because a hex escape swallows any hex digits after it: written
  // together, the bell and the letter c would become one character. The letters a to m stand
  // between the sequences, so a dropped or leaked byte shows in the text.
  const SharedStyledLine line = single_line(
      "\x1b[2Ja\x1b[5;5Hb\x1b[K\x1b]0;window title\x07"
      "c\x1b(Bd\x1b" "7e\x1bP1$r\x1b\\\x1b_apc\x1b\\f\tg\x07h\x08i\x0cj\x7fk\xc2\x85l\x1b[1 qm\n");
  EXPECT_EQ(line->text, "abcdefghijklm");
  // One run over all 13 letters: none of the dropped sequences may start a new one.
  EXPECT_EQ(line->spans, (std::pmr::vector<VtSpan>{{kDefault, 0, 13}}));
  EXPECT_TRUE(line->links.empty());
}

TEST(VtProcessorTest, ControlsInsideASequenceStillAct) {
  // LF inside a CSI sequence ends the line; CAN aborts the sequence.
  Fixture f;
  // The LF ends "ab" while the sequence goes on collecting, so 3 and 1 on either side of it still
  // make 31. In the second sequence CAN throws the digits away, and the m that follows is plain
  // text, which gives "cdmx".
  f.vt.on_data("ab\x1b[3\n1mcd\x1b[31\x18mx\n");
  EXPECT_EQ(summary(f.sink.posted), (std::vector<std::string>{"L:ab", "L:cdmx"}));
  // Red comes from the first sequence, the one the line feed interrupted; the cancelled one sets
  // nothing.
  EXPECT_EQ(f.sink.posted[1].line->spans.back().style, fg(StyleColor::ansi(1, false)));
}

// A carriage return only marks the line. The next printed character drops the old text and posts a
// restart, whereas a line feed ends the line with its text intact, so CR LF is an ordinary line
// end.
TEST(VtProcessorTest, CarriageReturnTable) {
  struct Case {
    const char* input;
    std::vector<std::string> want;
  };
  // In the first row "abc" is dropped when d arrives, giving a restart and then "de". The restart
  // is posted even if the line was still empty, as in the fourth row, and two returns in a row
  // give just one.
  const std::vector<Case> cases = {
      {"abc\rde\n", {"R", "L:de"}},
      {"abc\r\n", {"L:abc"}},
      {"abc\r\x1b[31mde\n", {"R", "L:de"}},
      {"\n\rx\n", {"L:", "R", "L:x"}},
      {"ab\r\rc\n", {"R", "L:c"}},
      {"ab\r\x07\n", {"L:ab"}},  // a dropped control does not restart the line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Fixture f;
    f.vt.on_data(c.input);
    EXPECT_EQ(summary(f.sink.posted), c.want);
  }
}

// A restart drops text and raw bytes but not the style, which belongs to the stream and not to the
// line.
TEST(VtProcessorTest, RestartedLineKeepsStyleAndRawAfterTheCr) {
  Fixture f;
  f.capture->store(true);
  // Built after the flag was set, so that it captures from its first byte.
  VtProcessor vt(f.sink, f.capture);
  // The read ends on the return, so the mark has to last until the next read brings a character.
  vt.on_data("\x1b[33mabc\r");
  vt.on_data("de\n");
  ASSERT_EQ(summary(f.sink.posted), (std::vector<std::string>{"R", "L:de"}));
  const SharedStyledLine line = f.sink.posted[1].line;
  EXPECT_EQ(line->spans, (std::pmr::vector<VtSpan>{{fg(StyleColor::ansi(3, false)), 0, 2}}));
  // Neither the colour sequence nor "abc" is left in the raw text: it starts again with the
  // restart.
  EXPECT_EQ(line->raw, std::optional<std::string>("de"));
}

// Posting the partial line does not use up the return: the x of the next read still reports a
// restart, so the receiver knows that "abc" is to be replaced.
TEST(VtProcessorTest, CrPendingSurvivesTheEndOfARead) {
  Fixture f;
  f.vt.on_data("abc\r");
  f.vt.end_of_read();
  f.vt.on_data("xy\n");
  EXPECT_EQ(summary(f.sink.posted), (std::vector<std::string>{"P:abc", "R", "L:xy"}));
}

// Text without a line end is posted as partial when a read ends or a prompt is marked. With
// nothing pending, neither call posts anything.
TEST(VtProcessorTest, PartialLinesAtReadEndsAndPrompts) {
  Fixture f;
  f.vt.on_data("Your name? ");
  f.vt.end_of_read();
  // The partial post emptied the buffer, so the finished line holds "more" and not the question in
  // front of it.
  f.vt.on_data("more\n");
  f.vt.on_prompt();  // nothing pending: nothing posted
  f.vt.on_data("HP 10> ");
  f.vt.on_prompt();
  f.vt.end_of_read();  // nothing pending
  EXPECT_EQ(summary(f.sink.posted),
            (std::vector<std::string>{"P:Your name? ", "L:more", "P:HP 10> "}));
}

// Unlike the end of a read, a prompt settles the line: the return before it is forgotten, and c
// opens a new line without a restart.
TEST(VtProcessorTest, PromptClearsCarriageReturnPending) {
  Fixture f;
  f.vt.on_data("ab\r");
  f.vt.on_prompt();
  f.vt.on_data("c\n");
  EXPECT_EQ(summary(f.sink.posted), (std::vector<std::string>{"P:ab", "L:c"}));
}

TEST(VtProcessorTest, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    // Each string is handed over as a read of its own, which is how a character split between
    // reads is tested.
    std::vector<std::string> chunks;
    std::string want;
  };
  const std::string fffd = "\xef\xbf\xbd";
  // A broken sequence gives one replacement for each part that cannot be continued. E2 82 is a
  // valid beginning, so together it gives one. In ED A0 80 the second byte is already not allowed
  // after the first, so each of the three bytes gives its own, and F4 90 80 80 gives four.
  const std::vector<Case> cases = {
      {{"a\xff" "b\n"}, "a" + fffd + "b"},
      {{"\xe2\x82\xac\n"}, "\xe2\x82\xac"},
      {{"\xe2", "\x82", "\xac\n"}, "\xe2\x82\xac"},  // split across reads
      {{"\xe2\x82\n"}, fffd},                        // cut short by LF
      {{"\xc3\x1b[31mx\n"}, fffd + "x"},             // cut short by ESC
      {{"\xc0\xaf\n"}, fffd + fffd},                 // overlong
      {{"\xed\xa0\x80\n"}, fffd + fffd + fffd},      // surrogate
      {{"\xf4\x90\x80\x80\n"}, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {{"\xf0\x9f\x98\x80!\n"}, "\xf0\x9f\x98\x80!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.chunks));
    Fixture f;
    for (const std::string& chunk : c.chunks) f.vt.on_data(chunk);
    ASSERT_EQ(f.sink.posted.size(), 1u);
    EXPECT_EQ(f.sink.posted[0].line->text, std::string_view(c.want));
  }
}

// Game output with every feature, to compare feeding styles.
const std::string kCorpus =
    "\x1b[1;31mDanger\x1b[0m: \x1b[38;5;208mfire\x1b[39m and \x1b[38:2:0:10:20:30mrgb\x1b[m\r\n"
    "\x1b]8;;send:look%20north\x07look\x1b]8;;\x1b\\ \xe2\x82\xac \xf0\x9f\x98\x80 \xff\n"
    "abc\rdef\x1b[2J\x1b]0;title\x07\n"
    "\x1b]8;id=1;https://example.org/a;b\x1b\\link\nnext\x1b]8;;\x07 plain\n"
    "prompt> ";

TEST(VtProcessorTest, ByteAtATimeEqualsWholeChunk) {
  Fixture whole;
  // The flag is on so that the raw text is compared as well, and the processor is built after it.
  whole.capture->store(true);
  VtProcessor a(whole.sink, whole.capture);
  a.on_data(kCorpus);
  a.end_of_read();

  Fixture bytes;
  bytes.capture->store(true);
  VtProcessor b(bytes.sink, bytes.capture);
  // No sequence, link target or multibyte character reaches the processor in one piece here.
  for (char c : kCorpus) b.on_data(std::string_view(&c, 1));
  b.end_of_read();

  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(summary(whole.sink.posted), summary(bytes.sink.posted));
  for (std::size_t i = 0; i < whole.sink.posted.size(); ++i) {
    // Restarts carry no line to compare.
    if (!whole.sink.posted[i].line) continue;
    EXPECT_EQ(*whole.sink.posted[i].line, *bytes.sink.posted[i].line) << i;
  }
  // Pins the actual result too, since two feeding styles could agree on a wrong one.
  EXPECT_EQ(summary(whole.sink.posted),
            (std::vector<std::string>{"L:Danger: fire and rgb", "L:look \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
                                      "R", "L:def", "L:link", "L:next plain", "P:prompt> "}));
}

// Runs of multibyte characters are taken whole; fed one byte at a time
// they go through the parser. Both must give the same lines, raw text
// included, for well-formed and broken sequences, C1 controls encoded in
// UTF-8, a restart after CR and a line cut at its limit.
TEST(VtProcessorTest, MultibyteRunsEqualByteAtATime) {
  std::string long_line;
  // Stops at the first multiple of three that is at least ten bytes past the limit, so the line is
  // sure to be cut, and the cut has to cope with characters three bytes wide.
  for (std::size_t i = 0; i * 3 < VtProcessor::kMaxLineTextBytes + 10; ++i) long_line += "\xe9\x95\xb7";
  const std::vector<std::string> inputs = {
      "\xd0\x94\xd0\xbc\xd0\xb8\xd1\x82\xd1\x80\xd0\xb8\xd0\xb9 and \xce\x95\xce\xbb\xce\xad\xce\xbd\xce\xb7\n",
      "\xe9\x95\xb7\xe5\x9f\x8e \xf0\x9f\x90\x89\xf0\x9f\x98\x82!\n",
      "a\xc2\x85\xc2\x9f\xc2\xa0" "b\n",              // C1 controls, then NBSP
      "\xd0\x96\xe2\x82\n",                           // cut short by LF
      "\xd0\x96\xd0\xb6\xed\xa0\x80\xd0\xb6\n",     // surrogate
      "\xd0\xb6\xf4\x90\x80\x80\xe0\x9f\x80\xf0\x8f\xbf\xbf\xc1\xbf\n",  // out of range, overlong
      "\xd0\xb6\xd0\xb6\x1b[31m\xd0\xb6\xd0\xb6\x1b[0m\n",
      "\xd0\xb6\r\xd0\xb4\xd0\xb4\n",                 // restart after CR
      long_line + "\n",
  };
  for (const std::string& input : inputs) {
    // Forty bytes are enough to recognise the input and keep the very long line out of the
    // messages.
    SCOPED_TRACE(testing::PrintToString(input.substr(0, 40)));
    Fixture whole;
    whole.capture->store(true);
    VtProcessor a(whole.sink, whole.capture);
    a.on_data(input);
    Fixture bytes;
    bytes.capture->store(true);
    VtProcessor b(bytes.sink, bytes.capture);
    for (char c : input) b.on_data(std::string_view(&c, 1));
    ASSERT_EQ(summary(whole.sink.posted), summary(bytes.sink.posted));
    for (std::size_t i = 0; i < whole.sink.posted.size(); ++i) {
      if (!whole.sink.posted[i].line) continue;
      EXPECT_EQ(*whole.sink.posted[i].line, *bytes.sink.posted[i].line) << i;
    }
  }
}

TEST(VtProcessorTest, PlainRunsOfAnyLengthStopAtTheFirstOtherByte) {
  // Plain text is scanned many bytes at a time; whatever the position of the
  // first other byte, the result is the same.
  const std::string specials[] = {"\x07", "\x1b[31m", "\xc3\xa9", "\x7f", "\xff", "\r"};
  for (const std::string& special : specials) {
    // Lengths 0 to 39 put the special byte at each position of a 32-byte block and a few beyond
    // it, wherever a block-wise scan might stop.
    for (std::size_t k = 0; k < 40; ++k) {
      SCOPED_TRACE(testing::PrintToString(special) + " after " + std::to_string(k));
      Fixture f;
      f.vt.on_data(std::string(k, 'a') + special + "b\n");
      Fixture g;
      for (char c : std::string(k, 'a') + special + "b\n") g.vt.on_data(std::string_view(&c, 1));
      ASSERT_EQ(summary(f.sink.posted), summary(g.sink.posted));
      // The input ends in a line feed, so the last post is a finished line and not a restart with
      // a null line.
      EXPECT_EQ(*f.sink.posted.back().line, *g.sink.posted.back().line);
    }
  }
}

struct LinkCase {
  const char* name;
  std::string input;
  // The full list of links on the line; empty means that none may be opened.
  std::pmr::vector<LinkSpan> want;
};

TEST(VtProcessorTest, Osc8LinkTable) {
  // The scheme is 8 bytes long, so 8185 letters bring the target to 8193.
  const std::string long_target = "https://" + std::string(8185, 'a');  // 8193 bytes
  // Spans are offsets into the visible text with the end excluded. With an x in front, a link over
  // "ab" is 1 to 3; when one target replaces another after "ab", the spans are 0 to 2 and 2 to 4.
  // Send targets are percent-decoded, while escapes that are not two hex digits stay as written. A
  // target that opens nothing still ends the link that was open.
  const std::vector<LinkCase> cases = {
      {"https link closed by empty target", "\x1b]8;;https://example.org\x07" "ab\x1b]8;;\x07" "c\n",
       {{LinkAction::server_url("https://example.org"), 0, 2}}},
      {"http link, ST terminator, case kept", "x\x1b]8;;HTTP://Example.org\x1b\\ab\x1b]8;;\x1b\\\n",
       {{LinkAction::server_url("HTTP://Example.org"), 1, 3}}},
      {"send with percent-encoding", "\x1b]8;;send:look%20north\x07go\x1b]8;;\x07\n",
       {{LinkAction::server_send("look north"), 0, 2}}},
      {"send keeps plus and broken escapes", "\x1b]8;;SEND:a+b%2%zz%4\x07go\x1b]8;;\x07\n",
       {{LinkAction::server_send("a+b%2%zz%4"), 0, 2}}},
      {"send decodes UTF-8 and replaces broken bytes", "\x1b]8;;send:%C3%A9%FF\x07go\x1b]8;;\x07\n",
       {{LinkAction::server_send("\xc3\xa9\xef\xbf\xbd"), 0, 2}}},
      {"raw target bytes are decoded as UTF-8", "\x1b]8;;https://a.org/\xc3\xa9\xff\x07go\x1b]8;;\x07\n",
       {{LinkAction::server_url("https://a.org/\xc3\xa9\xef\xbf\xbd"), 0, 2}}},
      {"target may contain semicolons, options ignored",
       "\x1b]8;id=7;https://x.org/?a=1;b=2\x07go\x1b]8;;\x07\n",
       {{LinkAction::server_url("https://x.org/?a=1;b=2"), 0, 2}}},
      {"too few parameters end the link", "\x1b]8;;https://a.org\x07" "ab\x1b]8\x07" "cd\n",
       {{LinkAction::server_url("https://a.org"), 0, 2}}},
      {"new target ends the old", "\x1b]8;;https://a.org\x07" "ab\x1b]8;;send:x\x07" "cd\n",
       {{LinkAction::server_url("https://a.org"), 0, 2}, {LinkAction::server_send("x"), 2, 4}}},
      {"bare schemes open nothing", "\x1b]8;;https://\x07" "ab\x1b]8;;send:\x07" "cd\n", {}},
      {"other schemes end the open link", "\x1b]8;;https://a.org\x07" "ab\x1b]8;;ftp://x\x07" "cd\n",
       {{LinkAction::server_url("https://a.org"), 0, 2}}},
      {"javascript scheme refused", "\x1b]8;;javascript:alert(1)\x07" "ab\n", {}},
      {"8193-byte target refused", "\x1b]8;;" + long_target + "\x07" "ab\n", {}},
      {"other OSC strings do nothing", "\x1b]8;;https://a.org\x07" "a\x1b]0;t\x07" "b\x1b]8;;\x07\n",
       {{LinkAction::server_url("https://a.org"), 0, 2}}},
      {"empty link range adds no span", "\x1b]8;;https://a.org\x07\x1b]8;;\x07" "ab\n", {}},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.vt.on_data(c.input);
    ASSERT_EQ(f.sink.posted.size(), 1u);
    // Comparing the whole list also catches links that should not be there.
    EXPECT_EQ(f.sink.posted[0].line->links, c.want);
  }
}

// A "send:" link whose decoded command holds a line break (or any other
// control) would send several commands, or ones the link never showed: it
// opens no link and is reported once its line is posted.
TEST(VtProcessorTest, SendLinksWithControlCharactersAreRefused) {
  Fixture f;
  // %0A decodes to a line feed, which is the reason for the refusal. The check has to come after
  // decoding, because the encoded target holds no control character.
  f.vt.on_data("\x1b]8;;send:look%0Agive%20all%20to%20x%3Bquit\x1b\\click\x1b]8;;\x1b\\ ");
  // A tab and the two-byte C1 control U+0085 are refused as well, so looking for CR and LF would
  // not be enough.
  f.vt.on_data("\x1b]8;;send:a%09b\x07tab\x1b]8;;\x07 \x1b]8;;send:c%C2%85d\x07nel\x1b]8;;\x07");
  // Nothing is reported while the line is still open, although three refusals are already known.
  EXPECT_TRUE(f.sink.refused.empty()) << "reported only after the line";
  f.vt.on_data(" \x1b]8;;send:look%20north\x07go\x1b]8;;\x07\n");
  ASSERT_EQ(f.sink.posted.size(), 1u);
  const auto& line = *f.sink.posted[0].line;
  EXPECT_EQ(line.text, "click tab nel go");
  ASSERT_EQ(line.links.size(), 1u);
  // The refused links keep their visible words, which take 14 bytes together with the spaces after
  // them: 6 for "click ", 4 for "tab " and 4 for "nel ". The one good link therefore covers 14 to
  // 16.
  EXPECT_EQ(line.links[0], (LinkSpan{LinkAction::server_send("look north"), 14, 16}));
  // The commands are reported decoded and in the order they appeared.
  EXPECT_EQ(f.sink.refused, (std::vector<std::string>{"look\ngive all to x;quit", "a\tb", "c\u0085d"}));
}

TEST(VtProcessorTest, LinkContinuesOnTheNextLineAndOverARestart) {
  Fixture f;
  // The link opens after a and closes before i, with a line end and a restart in between. It stays
  // open across both, like a style.
  f.vt.on_data("a\x1b]8;;https://a.org\x07" "bc\ndef\rgh\x1b]8;;\x07i\n");
  ASSERT_EQ(summary(f.sink.posted), (std::vector<std::string>{"L:abc", "R", "L:ghi"}));
  const LinkAction url = LinkAction::server_url("https://a.org");
  EXPECT_EQ(f.sink.posted[0].line->links, (std::pmr::vector<LinkSpan>{{url, 1, 3}}));
  // The span starts at 0 because g is the first letter after the restart; nothing of the dropped
  // "def" is counted.
  EXPECT_EQ(f.sink.posted[2].line->links, (std::pmr::vector<LinkSpan>{{url, 0, 2}}));
}

TEST(VtProcessorTest, LinkSharesItsTextAcrossLines) {
  Fixture f;
  f.vt.on_data("\x1b]8;;send:x\x07" "a\nb\n");
  ASSERT_EQ(f.sink.posted.size(), 2u);
  const auto& first = std::get<LinkAction::ServerSend>(f.sink.posted[0].line->links[0].action.value);
  const auto& second = std::get<LinkAction::ServerSend>(f.sink.posted[1].line->links[0].action.value);
  // Compares the pointers and not the texts: both lines must hold the same command object instead
  // of a copy each.
  EXPECT_EQ(first.command.get(), second.command.get());
}

TEST(VtProcessorTest, RawCaptureFollowsTheFlagAtLineEnds) {
  Fixture f;
  f.vt.on_data("a\n");  // capture off when created
  // Switched on between lines (a raw trigger was added): the very next
  // line is captured whole.
  f.capture->store(true);
  // The second line begins with its colour sequence, which belongs to the raw text; the CR and LF
  // that end it do not.
  f.vt.on_data("b\n\x1b[31mc\r\n");
  f.vt.on_data("\x1b[32md\n");
  f.capture->store(false);
  f.vt.on_data("e\nf\n");
  // Switched on in the middle of a chunk's line: that line keeps what it
  // had (none); the next line is built with capture on, but a chunk that
  // began without capture captures nothing (an empty raw text).
  f.vt.on_data("g");
  f.capture->store(true);
  f.vt.on_data("h\ni\n");
  // The lines are a, b, c, d, e, f, gh and i, and the list of raw texts below follows that order.
  ASSERT_EQ(f.sink.posted.size(), 8u);
  std::vector<std::optional<std::string>> raws;
  for (const Posted& p : f.sink.posted) raws.push_back(p.line->raw);
  // The last entry is present but empty, which is not the same as absent: the line was built with
  // capture on, yet its bytes came in a chunk that had started without it.
  EXPECT_EQ(raws, (std::vector<std::optional<std::string>>{std::nullopt, "b", "\x1b[31mc", "\x1b[32md",
                                                           std::nullopt, std::nullopt, std::nullopt, ""}));
}

TEST(VtProcessorTest, RawTextIsDecodedWithReplacement) {
  Fixture f;
  f.capture->store(true);
  VtProcessor vt(f.sink, f.capture);
  // Raw text keeps escape sequences as they came, but bytes that are not UTF-8 are replaced, so it
  // is always valid text.
  vt.on_data("\x1b[1mx\xff\n");
  ASSERT_EQ(f.sink.posted.size(), 1u);
  EXPECT_EQ(f.sink.posted[0].line->raw, std::optional<std::string>("\x1b[1mx\xef\xbf\xbd"));
}

TEST(VtProcessorTest, ClosedReceiverFinishesTheProcessor) {
  Fixture f;
  // The receiver takes "one" and refuses "two". From then on the processor must post nothing, not
  // even the rest of the chunk it is working on.
  f.sink.accept_left = 1;
  f.vt.on_data("one\ntwo\nthree\n");
  EXPECT_TRUE(f.vt.finished());
  // These calls are still allowed after the end and must have no effect.
  f.vt.on_data("four\n");
  f.vt.on_prompt();
  f.vt.end_of_read();
  EXPECT_EQ(summary(f.sink.posted), (std::vector<std::string>{"L:one"}));
}

TEST(VtProcessorTest, EndlessLineIsCutAtTheLimit) {
  Fixture f;
  const std::string chunk(64 * 1024, 'x');
  // Five chunks of 64 KiB make 327680 bytes, more than one line may hold and less than two.
  for (int i = 0; i < 5; ++i) f.vt.on_data(chunk);  // 320 KiB without LF
  f.vt.on_data("\n");
  ASSERT_EQ(f.sink.posted.size(), 2u);
  // The cut falls exactly at the limit, and the remainder becomes the second line.
  EXPECT_EQ(f.sink.posted[0].line->text.size(), VtProcessor::kMaxLineTextBytes);
  // The lengths add up to the input, so the cut neither loses nor repeats a byte.
  EXPECT_EQ(f.sink.posted[0].line->text.size() + f.sink.posted[1].line->text.size(), 5 * chunk.size());
}

// The cap is on the line, not on one read: a line without LF that arrives
// over many reads (each ending in a partial line) is still cut at it.
TEST(VtProcessorTest, EndlessLineIsCutAtTheLimitAcrossReads) {
  Fixture f;
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 5; ++i) {
    f.vt.on_data(chunk);
    // Posts what the read added as a partial line and empties the buffer, so the length counted
    // towards the limit must be kept apart from the buffer's size.
    f.vt.end_of_read();
  }
  std::size_t until_cut = 0;
  std::size_t cuts = 0;
  std::size_t total = 0;
  for (const Posted& p : f.sink.posted) {
    total += p.line->text.size();
    // Adds before the post is counted as a cut, so the line that makes the cut is included in the
    // sum and what follows it is not.
    if (cuts == 0) until_cut += p.line->text.size();
    if (p.kind == Kind::Line) ++cuts;
  }
  EXPECT_EQ(cuts, 1u);
  EXPECT_EQ(until_cut, VtProcessor::kMaxLineTextBytes);
  // Partial posts do not repeat earlier text, otherwise the sum would be larger than the input.
  EXPECT_EQ(total, 5 * chunk.size());
  EXPECT_EQ(f.sink.posted.back().kind, Kind::Partial) << "the rest opens the next line";
}

TEST(VtProcessorTest, FloodOfStyleChangesIsCutAtTheRunLimit) {
  Fixture f;
  std::string flood;
  // The colours cycle through 30 to 37, so each sequence differs from the one before and opens a
  // new run without adding any text. Only the limit on runs can end the line here.
  for (int i = 0; i < 40000; ++i) flood += "\x1b[3" + std::to_string(i % 8) + "m";
  f.vt.on_data(flood + "end\n");
  // At least one cut must have happened before the line feed.
  ASSERT_GE(f.sink.posted.size(), 2u);
  for (const Posted& p : f.sink.posted) {
    EXPECT_LE(p.line->spans.size(), VtProcessor::kMaxLineRuns);
  }
  EXPECT_EQ(f.sink.posted.back().line->text, "end");
}

TEST(VtProcessorTest, OverlongSequencesAreBoundedAndDropped) {
  Fixture f;
  // A CSI with far too many parameters is dropped whole; an OSC string far
  // past the limit neither grows without bound nor opens a link: it is
  // abandoned at the limit and what follows is text.
  std::string many = "\x1b[";
  // Far beyond the 32 elements the colour table shows to be the most a sequence may have.
  for (int i = 0; i < 1000; ++i) many += "31;";
  many += "m";
  f.vt.on_data(many + "a");
  const std::string osc_start = "8;;https://";
  f.vt.on_data("\x1b]" + osc_start + std::string(100000, 'a') + "\x07" "b\n");
  ASSERT_EQ(f.sink.posted.size(), 1u);
  const std::string rest(100000 - (VtParser::kMaxOscBytes - osc_start.size()), 'a');
  // The a comes from the first call and the b after the bell, so neither the dropped sequence nor
  // the abandoned string takes ordinary text with it.
  EXPECT_EQ(std::string(f.sink.posted[0].line->text), "a" + rest + "b");
  EXPECT_TRUE(f.sink.posted[0].line->links.empty());
}

// An OSC or other control string that a server never ends is dropped at
// the line end (or its bound), and the lines after it are shown as they
// came, whichever way the reads split them.
TEST(VtProcessorTest, UnterminatedStringsEndAtTheLineEnd) {
  struct Case {
    const char* name;
    std::string opener;
  };
  // The first three are ended by the line feed itself. The last has already run past its bound by
  // then, so part of it shows as text on the first line.
  const std::vector<Case> cases = {
      {"hyperlink", "\x1b]8;;https://example.org/x"},
      {"title", "\x1b]0;half a title"},
      {"device control string", "\x1bPq#0;2;0;0;0"},
      {"osc past its bound without a line end", "\x1b]8;;https://" + std::string(VtParser::kMaxOscBytes, 'u')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = "before" + c.opener + "\n";
    for (int i = 0; i < 50; ++i) input += "line " + std::to_string(i) + "\n";
    // Whole, in sevens and byte by byte: the opener and the line ends fall on different sides of a
    // read each time.
    for (std::size_t chunk : {input.size(), std::size_t{7}, std::size_t{1}}) {
      Fixture f;
      for (std::size_t at = 0; at < input.size(); at += chunk) f.vt.on_data(std::string_view(input).substr(at, chunk));
      const auto got = summary(f.sink.posted);
      // The first line and the fifty after it. If the open string swallowed a line end, the count
      // would be lower.
      ASSERT_EQ(got.size(), 51u);
      // Only the beginning is compared, because the string past its bound leaves some of its
      // letters on this line.
      EXPECT_TRUE(got[0].starts_with("L:before")) << got[0];
      EXPECT_EQ(got[1], "L:line 0");
      EXPECT_EQ(got[50], "L:line 49");
      // A link whose target was never ended must not open, not even on the lines after it.
      for (const Posted& p : f.sink.posted) EXPECT_TRUE(p.line->links.empty());
    }
  }
}

// Random server output built from fragments that stress the parser:
// sequences cut anywhere, broken UTF-8, stray controls, links and CRs.
std::string random_stream(lines::testing::Lcg& rng) {
  // Many pieces are deliberately incomplete, such as a bare escape, half a character or an unended
  // title, so that random neighbours complete, break or cancel them.
  static const char* const kPieces[] = {
      "abc", "x", " ", "\r", "\n", "\r\n", "\x1b", "\x1b[", "31", ";", ":", "m", "\x1b[0m",
      "\x1b[38;5;200m", "\x1b[38:2:1:2:3m", "\x1b[?25l", "\x1b[2J", "\x1b]8;;https://a.org\x07",
      "\x1b]8;;send:go%20n\x1b\\", "\x1b]8;;\x07", "\x1b]0;t", "\x07", "\x1b\\", "\x18", "\xc3",
      "\xa9", "\xe2\x82", "\xac", "\xf0\x9f\x98\x80", "\xff", "\x00", "\t", "\x1bP", "\x9b"};
  std::string out;
  // Between 5 and 64 pieces, each picked independently.
  for (std::size_t n = 5 + rng.next(60); n > 0; --n) out += kPieces[rng.next(std::size(kPieces))];
  return out;
}

TEST(VtProcessorTest, RandomStreamsGiveWellFormedLinesWhateverTheChunking) {
  // The seed fixes both the stream and the cuts, so the seed in a failure message is enough to
  // repeat the case.
  for (unsigned long long seed = 0; seed < 2000; ++seed) {
    lines::testing::Lcg rng(seed);
    const std::string stream = random_stream(rng);

    Fixture whole;
    whole.capture->store(true);
    VtProcessor a(whole.sink, whole.capture);
    a.on_data(stream);
    a.end_of_read();

    Fixture cut;
    cut.capture->store(true);
    VtProcessor b(cut.sink, cut.capture);
    for (std::size_t at = 0; at < stream.size();) {
      // Takes 1 to 8 bytes from the generator that made the stream. `substr` shortens the last
      // piece, and `at` may then step past the end, which stops the loop.
      const std::size_t len = 1 + rng.next(8);
      b.on_data(std::string_view(stream).substr(at, len));
      at += len;
    }
    b.end_of_read();

    // Checked before the loop so that equal indexes refer to the same post.
    ASSERT_EQ(summary(whole.sink.posted), summary(cut.sink.posted)) << "seed " << seed;
    for (std::size_t i = 0; i < whole.sink.posted.size(); ++i) {
      const SharedStyledLine& line = whole.sink.posted[i].line;
      if (!line) continue;
      ASSERT_EQ(*line, *cut.sink.posted[i].line) << "seed " << seed << " post " << i;
      ASSERT_TRUE(lines::testing::well_formed(*line)) << "seed " << seed;
      // What the trigger scan ahead takes on trust (see `VtSink`).
      ASSERT_EQ(line->text.find('\n'), std::string::npos) << "seed " << seed;
      // Runs from the processor follow each other from 0 and cover the text.
      ASSERT_FALSE(line->spans.empty());
      EXPECT_EQ(line->spans.front().start, 0u);
      // Each run must start where the one before ended. With the first at 0 and the last ending at
      // the text's size, this rules out gaps and overlaps, while empty runs remain allowed.
      for (std::size_t r = 1; r < line->spans.size(); ++r) {
        EXPECT_EQ(line->spans[r].start, line->spans[r - 1].end) << "seed " << seed;
      }
      EXPECT_EQ(line->spans.back().end, line->text.size()) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace korvel::ansi
