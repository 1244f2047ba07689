/*
 * Checks how edits change a styled line, which is UTF-8 text with style runs and links given as
 * byte ranges. Small builders make the lines and operations, and a table compares the exact text,
 * runs and links after one edit. Further tests cover offsets inside a character, equality, and use
 * from two threads. Last, a seeded generator chains random edits and holds each result to the
 * shared well-formedness check. Applying an operation must leave its input as it was throughout.
 */
#include "core/lines/line_operation.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/lines/line_invariants.h"

namespace korvel::lines {
namespace {

const Style kRed{StyleColor::ansi(1, false), StyleColor::default_background()};
const Style kGreen{StyleColor::ansi(2, false), StyleColor::default_background()};
const Style kBlue{StyleColor::ansi(4, false), StyleColor::default_background()};
const Style kRgbOnGreen{StyleColor::rgb(9, 8, 7), StyleColor::ansi(2, false)};
const LinkAction kGo = LinkAction::send("go");
const LinkAction kUrl = LinkAction::server_url("https://example.org");

// The raw bytes are set to something unrelated to the text, so an edit that cleared them or
// rebuilt them from the new text would be noticed.
StyledLine line_of(std::string text, std::pmr::vector<VtSpan> spans, std::pmr::vector<LinkSpan> links = {}) {
  StyledLine line;
  line.text = std::move(text);
  line.spans = std::move(spans);
  line.links = std::move(links);
  line.raw = "\x1b[31mraw";
  return line;
}

// In these builders b and e are the begin and end byte offsets of the half-open range that the
// edit covers; equal offsets make a pure insertion.
LineOperation insert_op(std::string text, std::uint64_t b, std::uint64_t e, Style style) {
  return {LineOperation::Insert{make_shared_text(std::move(text)), b, e, style}};
}
LineOperation replace_op(std::string text, std::uint64_t b, std::uint64_t e) {
  return {LineOperation::Replace{make_shared_text(std::move(text)), b, e}};
}
LineOperation highlight_op(Style style, std::uint64_t b, std::uint64_t e) {
  return {LineOperation::Highlight{style, b, e}};
}
LineOperation remove_op(std::uint64_t b, std::uint64_t e) { return {LineOperation::Remove{b, e}}; }
// The pieces sit behind a shared pointer to const, so two operations built apart hold different
// pointers even when their pieces are equal.
LineOperation splice_op(std::vector<SpliceRun> pieces, std::uint64_t b, std::uint64_t e) {
  return {LineOperation::Splice{std::make_shared<const std::vector<SpliceRun>>(std::move(pieces)), b, e}};
}

struct OpCase {
  const char* name;
  StyledLine line;
  LineOperation op;
  std::string want_text;
  std::pmr::vector<VtSpan> want_spans;
  std::pmr::vector<LinkSpan> want_links;
};

TEST(LineOperationTest, Table) {
  const StyledLine ten = line_of("0123456789", {{kRed, 0, 10}});
  // The run border at 4 tells two rules apart: a replace at 5 lies in green but must come out red,
  // the style of the first run.
  const StyledLine red_green = line_of("aaaabbbb", {{kRed, 0, 4}, {kGreen, 4, 8}});
  const StyledLine three_runs = line_of("aabbcc", {{kRed, 0, 2}, {kGreen, 2, 4}, {kBlue, 4, 6}});
  // The link leaves one byte free on each side and the run covers everything, so an edit in the
  // middle has to cut the link and move its tail.
  const StyledLine linked = line_of("abcdefgh", {{kRed, 0, 8}}, {{kGo, 1, 7}});
  // Bytes 2 and 3 have no run. A splice at 3 takes red from the run that ended at 2.
  const StyledLine gap = line_of("abcdef", {{kRed, 0, 2}, {kGreen, 4, 6}});
  // No run starts before 3, so a splice at 1 finds nothing to inherit and falls back to the
  // default style.
  const StyledLine late = line_of("abcdef", {{kGreen, 3, 6}});
  const StyledLine bare = line_of("abc", {});
  // The accented letter fills bytes 3 and 4, which makes the text six bytes long for five
  // characters.
  const StyledLine cafe = line_of("caf\xc3\xa9!", {{kRed, 0, 3}, {kGreen, 3, 6}});
  const StyledLine emoji = line_of("\xf0\x9f\x98\x80" "abc", {{kRed, 0, 4}, {kGreen, 4, 7}});

  // Runs are compared exactly, so equal neighbours count. Inserting empty text over 2 to 5 of ten
  // cuts the run and leaves red at [0, 2) and [2, 7), unmerged. Removing 3 to 5 of linked only
  // shortens its run, from [0, 8) to [0, 6), yet splits the link [1, 7) into [1, 3) and [3, 5).
  // Offsets past the end are clamped: a highlight from 50 to 60 on ten bytes becomes empty and
  // changes nothing.
  const std::vector<OpCase> cases = {
      // Insert
      {"insert past the end appends", ten, insert_op("XY", 1000, 1000, kBlue), "0123456789XY",
       {{kRed, 0, 10}, {kBlue, 10, 12}}, {}},
      {"insert of empty text removes without a run", ten, insert_op("", 2, 5, kBlue), "0156789",
       {{kRed, 0, 2}, {kRed, 2, 7}}, {}},
      {"insert in a link cuts the link", linked, insert_op("Z", 3, 3, kBlue), "abcZdefgh",
       {{kRed, 0, 3}, {kBlue, 3, 4}, {kRed, 4, 9}}, {{kGo, 1, 3}, {kGo, 4, 8}}},
      // Replace
      {"replace without runs uses the default style", bare, replace_op("XY", 1, 2), "aXYc",
       {{kDefaultStyle, 1, 3}}, {}},
      {"replace uses the first run, not the run at begin", red_green, replace_op("Z", 5, 6),
       "aaaabZbb", {{kRed, 0, 4}, {kGreen, 4, 5}, {kRed, 5, 6}, {kGreen, 6, 8}}, {}},
      // Highlight
      {"highlight with begin not below end is a no-op", ten, highlight_op(kBlue, 6, 6),
       "0123456789", {{kRed, 0, 10}}, {}},
      {"highlight past the end clamps to a no-op", ten, highlight_op(kBlue, 50, 60), "0123456789",
       {{kRed, 0, 10}}, {}},
      {"highlight inside one run makes three", ten, highlight_op(kBlue, 3, 5), "0123456789",
       {{kRed, 0, 3}, {kBlue, 3, 5}, {kRed, 5, 10}}, {}},
      {"highlight across runs keeps links", linked, highlight_op(kRgbOnGreen, 0, 8), "abcdefgh",
       {{kRgbOnGreen, 0, 8}}, {{kGo, 1, 7}}},
      // Remove
      {"remove drops a whole run", three_runs, remove_op(2, 4), "aacc",
       {{kRed, 0, 2}, {kBlue, 2, 4}}, {}},
      {"remove shortens a spanning run and splits a spanning link", linked, remove_op(3, 5),
       "abcfgh", {{kRed, 0, 6}}, {{kGo, 1, 3}, {kGo, 3, 5}}},
      {"remove overlapping both ends", three_runs, remove_op(1, 5), "ac",
       {{kRed, 0, 1}, {kBlue, 1, 2}}, {}},
      {"remove past the end clamps", ten, remove_op(8, 99), "01234567", {{kRed, 0, 8}}, {}},
      {"reversed remove is empty at begin", ten, remove_op(6, 4), "0123456789", {{kRed, 0, 10}}, {}},
      {"remove of a two-byte character by its bytes", cafe, remove_op(3, 5), "caf!", {{kRed, 0, 3}, {kGreen, 3, 4}},
       {}},
      // Reversed ranges: the text between end and begin is never doubled.
      {"reversed insert inserts at begin", ten, insert_op("X", 6, 4, kBlue), "012345X6789",
       {{kRed, 0, 6}, {kBlue, 6, 7}, {kRed, 7, 11}}, {}},
      {"reversed replace inserts at begin", ten, replace_op("X", 6, 4), "012345X6789",
       {{kRed, 0, 6}, {kRed, 6, 7}, {kRed, 7, 11}}, {}},
      {"reversed splice inserts at begin", ten, splice_op({{"X", {}, {}, {}}}, 6, 4), "012345X6789",
       {{kRed, 0, 6}, {kRed, 6, 7}, {kRed, 7, 11}}, {}},
      {"reversed highlight changes nothing", ten, highlight_op(kBlue, 6, 4), "0123456789", {{kRed, 0, 10}}, {}},
      // Multi-byte text: offsets are bytes of UTF-8.
      {"highlight of a two-byte character covers both bytes", cafe, highlight_op(kBlue, 3, 5), "caf\xc3\xa9!",
       {{kRed, 0, 3}, {kBlue, 3, 5}, {kGreen, 5, 6}}, {}},
      {"replace after a four-byte character", emoji, replace_op("\xc3\xa9", 5, 6), "\xf0\x9f\x98\x80" "a\xc3\xa9" "c",
       {{kRed, 0, 4}, {kGreen, 4, 5}, {kRed, 5, 7}, {kGreen, 7, 8}}, {}},
      {"insert before a four-byte character keeps it whole", emoji, insert_op("x", 0, 0, kBlue),
       "x\xf0\x9f\x98\x80" "abc", {{kBlue, 0, 1}, {kRed, 1, 5}, {kGreen, 5, 8}}, {}},
      // Splice
      {"plain pieces equal an insert in the base style", ten,
       splice_op({{"AB", {}, {}, {}}, {"C", {}, {}, {}}}, 4, 6), "0123ABC6789",
       {{kRed, 0, 4}, {kRed, 4, 7}, {kRed, 7, 11}}, {}},
      {"coloured pieces restyle their ranges", ten,
       splice_op({{"AB", StyleColor::ansi(4, false), {}, {}}, {"C", {}, StyleColor::ansi(2, false), {}}},
                 2, 2),
       "01ABC23456789",
       {{kRed, 0, 2}, {kBlue, 2, 4}, {Style{kRed.fg, StyleColor::ansi(2, false)}, 4, 5}, {kRed, 5, 13}},
       {}},
      {"base style from the run before a gap", gap, splice_op({{"X", {}, {}, {}}}, 3, 3), "abcXdef",
       {{kRed, 0, 2}, {kRed, 3, 4}, {kGreen, 5, 7}}, {}},
      {"base style default before every run", late, splice_op({{"X", {}, {}, {}}}, 1, 1), "aXbcdef",
       {{kDefaultStyle, 1, 2}, {kGreen, 4, 7}}, {}},
      {"adjacent equal links merge", ten,
       splice_op({{"AB", {}, {}, kUrl}, {"CD", {}, {}, LinkAction::server_url("https://example.org")}}, 0, 0),
       "ABCD0123456789", {{kRed, 0, 4}, {kRed, 4, 14}}, {{kUrl, 0, 4}}},
      {"adjacent different links stay apart", ten,
       splice_op({{"AB", {}, {}, kUrl}, {"CD", {}, {}, kGo}}, 0, 0), "ABCD0123456789",
       {{kRed, 0, 4}, {kRed, 4, 14}}, {{kUrl, 0, 2}, {kGo, 2, 4}}},
      {"an existing link ending at begin is not extended", line_of("abcd", {{kRed, 0, 4}}, {{kGo, 0, 2}}),
       splice_op({{"X", {}, {}, kGo}}, 2, 2), "abXcd", {{kRed, 0, 2}, {kRed, 2, 3}, {kRed, 3, 5}},
       {{kGo, 0, 2}, {kGo, 2, 3}}},
      {"new links are sorted among the old", line_of("abcd", {{kRed, 0, 4}}, {{kGo, 3, 4}}),
       splice_op({{"X", {}, {}, kUrl}}, 1, 1), "aXbcd", {{kRed, 0, 1}, {kRed, 1, 2}, {kRed, 2, 5}},
       {{kUrl, 1, 2}, {kGo, 4, 5}}},
  };

  for (const OpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StyledLine before = c.line;
    const SharedStyledLine out = c.op.apply(c.line);
    EXPECT_EQ(out->text, std::string_view(c.want_text));
    EXPECT_EQ(out->spans, c.want_spans);
    EXPECT_EQ(out->links, c.want_links);
    EXPECT_EQ(out->raw, c.line.raw);  // raw bytes never change
    EXPECT_EQ(c.line, before);        // the input is never changed
  }
}

TEST(LineOperationTest, OffsetsInsideACharacterKeepValidUtf8) {
  // "é" is two bytes at [1, 3); every offset pointing at its second byte is
  // moved to its start.
  const StyledLine line = line_of("a\xc3\xa9z", {{kRed, 0, 4}});
  // Both offsets move from 2 back to 1, so the X lands before the character and not between its
  // bytes.
  EXPECT_EQ(insert_op("X", 2, 2, kBlue).apply(line)->text, "aX\xc3\xa9z");
  // Only the begin moves, to 1; the end at 3 is already a boundary. Both bytes of the character
  // go, though the range named just one.
  EXPECT_EQ(remove_op(2, 3).apply(line)->text, "az");
  EXPECT_EQ(highlight_op(kBlue, 2, 3).apply(line)->spans,
            (std::pmr::vector<VtSpan>{{kRed, 0, 1}, {kBlue, 1, 3}, {kRed, 3, 4}}));
}

TEST(LineOperationTest, EqualityComparesPayloadsByContent) {
  EXPECT_EQ(insert_op("x", 1, 2, kRed), insert_op("x", 1, 2, kRed));
  EXPECT_NE(insert_op("x", 1, 2, kRed), insert_op("y", 1, 2, kRed));
  EXPECT_NE(insert_op("x", 1, 2, kRed), insert_op("x", 1, 2, kBlue));
  // The kind counts as well as the fields: on a line without runs these two would give the same
  // result, yet they are different operations.
  EXPECT_NE(insert_op("x", 1, 2, kDefaultStyle), replace_op("x", 1, 2));
  EXPECT_EQ(remove_op(1, 2), remove_op(1, 2));
  EXPECT_NE(highlight_op(kRed, 1, 2), highlight_op(kRed, 1, 3));
  EXPECT_EQ(splice_op({{"a", {}, {}, kGo}}, 0, 0), splice_op({{"a", {}, {}, kGo}}, 0, 0));
  EXPECT_NE(splice_op({{"a", {}, {}, kGo}}, 0, 0), splice_op({{"a", {}, {}, kUrl}}, 0, 0));
}

TEST(LineOperationTest, SameOperationOnTwoThreadsGivesEqualLines) {
  const SharedStyledLine line =
      share(line_of("hello world", {{kRed, 0, 5}, {kGreen, 5, 11}}, {{kGo, 6, 11}}));
  const LineOperation op =
      splice_op({{"big ", StyleColor::rgb(1, 2, 3), {}, kUrl}, {"wide ", {}, {}, kUrl}}, 6, 6);
  // The second thread writes a and this one writes b; a is read only after the join. The line and
  // the operation are shared without a lock, which works because applying only reads them.
  SharedStyledLine a, b;
  std::thread t([&] { a = op.apply(line); });
  b = op.apply(line);
  t.join();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->text, "hello big wide world");
}

// A random well-formed line: characters of one to four bytes, contiguous
// runs (some empty), and a few non-overlapping links.
StyledLine random_line(testing::Lcg& rng) {
  static const char* const kChars[] = {"a", "b", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  static const Style kStyles[] = {kRed, kGreen, kBlue, kRgbOnGreen, kDefaultStyle};
  StyledLine line;
  // Holds the byte offset of each character start and of the text end, so "a" followed by a
  // two-byte character gives 0, 1, 3. Runs and links below are drawn as indexes into this list,
  // which keeps them on character boundaries. The leading 0 keeps the list usable for empty text.
  std::vector<std::size_t> boundaries = {0};
  const std::size_t chars = rng.next(12);
  for (std::size_t i = 0; i < chars; ++i) {
    line.text += kChars[rng.next(std::size(kChars))];
    boundaries.push_back(line.text.size());
  }
  std::size_t at = 0;
  // The second condition matters only for empty text, where it adds a single empty run half of the
  // time. Otherwise the loop goes on until the runs reach the end.
  while (at < boundaries.size() - 1 || (line.spans.empty() && rng.next(2) == 0)) {
    // A step of 0 gives an empty run, which is well formed and worth having as input.
    const std::size_t to = std::min(boundaries.size() - 1, at + rng.next(4));
    line.spans.push_back(VtSpan{kStyles[rng.next(std::size(kStyles))], boundaries[at], boundaries[to]});
    at = to;
    // Steps of 0 can repeat, so the number of runs is capped; the rest of the text then simply has
    // no run.
    if (line.spans.size() > 20) break;
  }
  // A link needs at least one character, hence b + 1 in the condition. After a link ends at index
  // 3, the next begins at 4 or later, so links never touch.
  for (std::size_t b = rng.next(3); b + 1 < boundaries.size(); b += 1 + rng.next(4)) {
    const std::size_t e = std::min(boundaries.size() - 1, b + 1 + rng.next(3));
    line.links.push_back(LinkSpan{rng.next(2) ? kGo : kUrl, boundaries[b], boundaries[e]});
    b = e;
  }
  if (rng.next(2)) line.raw = "raw";
  return line;
}

LineOperation random_op(testing::Lcg& rng, std::size_t text_size) {
  static const char* const kTexts[] = {"", "x", "\xc3\xa9z", "\xf0\x9f\x98\x80"};
  // Offsets go up to three bytes past the end, and nothing keeps them off the middle of a
  // character.
  auto offset = [&] { return static_cast<std::uint64_t>(rng.next(text_size + 4)); };
  const std::uint64_t b = offset();
  const std::uint64_t e = rng.next(4) == 0 ? offset() : b + rng.next(6);  // sometimes reversed
  switch (rng.next(5)) {
    case 0: return insert_op(kTexts[rng.next(4)], b, e, kBlue);
    case 1: return replace_op(kTexts[rng.next(4)], b, e);
    case 2: return highlight_op(kGreen, b, e);
    case 3: return remove_op(b, e);
    default: {
      std::vector<SpliceRun> pieces;
      // Zero pieces is a possible draw, which makes the splice a plain removal of its range.
      for (std::size_t i = rng.next(4); i > 0; --i) {
        // A piece may have empty text and still carry a link. The result must then hold no empty
        // link, since the well-formedness check rejects one.
        SpliceRun piece{kTexts[rng.next(4)], {}, {}, {}};
        if (rng.next(2)) piece.fg = StyleColor::ansi(3, true);
        if (rng.next(3) == 0) piece.bg = StyleColor::rgb(1, 1, 1);
        if (rng.next(2)) piece.link = rng.next(2) ? kGo : kUrl;
        pieces.push_back(piece);
      }
      return splice_op(std::move(pieces), b, e);
    }
  }
}

TEST(LineOperationTest, RandomEditsKeepLinesWellFormed) {
  // Any offsets (past the end, inside a character, reversed) on any
  // well-formed line give a well-formed line and leave the input alone.
  for (unsigned long long seed = 0; seed < 3000; ++seed) {
    // Each seed starts its own generator, so a failing seed can be rerun alone.
    testing::Lcg rng(seed);
    SharedStyledLine line = share(random_line(rng));
    // The starting line is checked first, so that a mistake in the generator is not blamed on an
    // edit.
    ASSERT_TRUE(testing::well_formed(*line)) << "generator, seed " << seed;
    for (int step = 0; step < 4; ++step) {
      // A copy by value is needed: line is a shared pointer, and comparing it with itself later
      // would prove nothing.
      const StyledLine before = *line;
      // The size is taken from the current line, as earlier steps may have grown or shrunk it.
      const LineOperation op = random_op(rng, line->text.size());
      SharedStyledLine out = op.apply(line);
      ASSERT_TRUE(testing::well_formed(*out)) << "seed " << seed << " step " << step << " op "
                                              << op.op.index();
      ASSERT_EQ(*line, before);
      ASSERT_EQ(out->raw, before.raw);
      // The next step edits this result, so runs and links left by one operation become input for
      // another.
      line = out;
    }
  }
}

}  // namespace
}  // namespace korvel::lines
