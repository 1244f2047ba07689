/*
 * Packs styled lines into a text string and a table of 32-bit words, decodes them and compares the
 * resulting text, colour runs and links. Payloads come from pack or are spelled out word by word,
 * and decode runs packed_validate before packed_echo_lines, so well-formed input has to pass both.
 * Run lengths in the table count UTF-16 units before control characters are removed, while offsets
 * in decoded lines count UTF-8 bytes after removal. Malformed and random tables go to both
 * functions directly, to compare what each refuses.
 */
#include "core/lines/packed_styled.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lines/line_invariants.h"

namespace korvel::lines {
namespace {

// A colour word keeps its kind in the top byte and its value below: 0x01 is RGB, 0x02 an ANSI
// index, 0x03 a role, and a zero word leaves the colour unset. Index 9 in kBrightRed is 8 + 1,
// which decodes to ansi(1, true).
constexpr std::uint32_t kUnset = 0;
constexpr std::uint32_t kBrightRed = 0x02000009;
constexpr std::uint32_t kRoleDefault = 0x03000000;
constexpr std::uint32_t kRoleWarn = 0x03000003;
// The top two bits of a link word tell send (01) from callback (10), and the rest is an index into
// the sends or the callback ids. The index must stay below 0x40000000, or the OR would change the
// tag.
constexpr std::uint32_t send_link(std::uint32_t i) { return 0x40000000u | i; }
constexpr std::uint32_t callback_link(std::uint32_t i) { return 0x80000000u | i; }

const Style kEcho{StyleColor::role_echo(), StyleColor::default_background()};

// UTF-16 units of UTF-8 text, as the script-side packer counts them.
std::uint32_t units(std::string_view text) {
  std::uint32_t n = 0;
  for (unsigned char c : text) {
    // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up adds two, because
    // characters above U+FFFF take a surrogate pair. The four bytes f0 9f 98 80 give 2, and c3 a9
    // followed by z also gives 2.
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

struct Run {
  std::string text;
  std::uint32_t fg = kUnset;
  std::uint32_t bg = kUnset;
  std::uint32_t link = 0;
};

struct Payload {
  std::string text;
  std::vector<std::uint32_t> records;
};

// Packs lines of runs and send commands as the script side does.
Payload pack(const std::vector<std::vector<Run>>& lines, const std::vector<std::string>& sends = {}) {
  Payload p;
  // The table starts with the number of lines and the number of sends; each line then adds its run
  // count and four words per run.
  p.records = {static_cast<std::uint32_t>(lines.size()), static_cast<std::uint32_t>(sends.size())};
  // The command texts come before all run text, although their lengths are appended last: one run
  // "go" with the send "north" gives the text "northgo" and ends the table with 5.
  for (const auto& s : sends) p.text += s;
  for (const auto& line : lines) {
    p.records.push_back(static_cast<std::uint32_t>(line.size()));
    for (const Run& r : line) {
      p.records.insert(p.records.end(), {units(r.text), r.fg, r.bg, r.link});
      p.text += r.text;
    }
  }
  for (const auto& s : sends) p.records.push_back(units(s));
  return p;
}

// A callback link's index selects from this array, so callback_link(1) becomes id 41; the 3 and
// the token in kCallbacks reappear in the decoded callback actions.
const std::uint64_t kIds[] = {40, 41, 42};
const PackedCallbacks kCallbacks{kIds, make_shared_text("7\x1fmain"), 3};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a refusal it
// returns an empty vector, so callers that index the result assert the number of lines first.
std::vector<SharedStyledLine> decode(const Payload& p, const PackedCallbacks& callbacks = kCallbacks) {
  EXPECT_TRUE(packed_validate(p.text, p.records, callbacks.ids.size()).has_value());
  auto lines = packed_echo_lines(p.text, p.records, callbacks);
  EXPECT_TRUE(lines.has_value()) << (lines ? "" : lines.error().text);
  if (!lines) return {};
  for (const auto& line : *lines) EXPECT_TRUE(testing::well_formed(*line));
  return *lines;
}

TEST(PackedStyledTest, TwoRunsWithASendLink) {
  // "go " plain, then "north" in bright red that sends "north".
  const Payload p{"northgo north", {1, 1, 2, 3, 0, 0, 0, 5, kBrightRed, 0, 0x40000000, 5}};
  // Ties pack to a table written by hand, which the other tests then rely on: one line, one send,
  // two runs, 3 units of plain text, 5 units in bright red with send 0, and the send's length 5
  // last.
  EXPECT_EQ(pack({{{"go "}, {"north", kBrightRed, kUnset, send_link(0)}}}, {"north"}).records, p.records);
  const auto lines = decode(p);
  ASSERT_EQ(lines.size(), 1u);
  const StyledLine& line = *lines[0];
  EXPECT_EQ(line.text, "go north");
  EXPECT_EQ(line.spans, (std::pmr::vector<VtSpan>{
                            {kEcho, 0, 3}, {Style{StyleColor::ansi(1, true), StyleColor::default_background()}, 3, 8}}));
  EXPECT_EQ(line.links, (std::pmr::vector<LinkSpan>{{LinkAction::send("north"), 3, 8}}));
  EXPECT_FALSE(line.raw.has_value());
}

TEST(PackedStyledTest, EmptyPayloads) {
  // An empty fragment is one empty line carrying a single echo run.
  auto lines = decode(pack({{}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->text, "");
  EXPECT_EQ(lines[0]->spans, (std::pmr::vector<VtSpan>{{kEcho, 0, 0}}));
  // No lines at all echoes nothing and succeeds.
  EXPECT_TRUE(decode(Payload{"", {0, 0}}).empty());
  // Runs that hold only removed characters leave an empty line too.
  lines = decode(pack({{{"\x1b", kBrightRed}}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->spans, (std::pmr::vector<VtSpan>{{kEcho, 0, 0}}));
}

TEST(PackedStyledTest, LinesRunsAndLinks) {
  const Style red_on_default{StyleColor::ansi(1, true), StyleColor::default_background()};
  // texts, spans and links hold one entry per decoded line, and the loop below indexes all three
  // by line. A line without links therefore still needs an empty entry.
  struct Case {
    const char* name;
    Payload payload;
    std::vector<std::string> texts;
    std::vector<std::pmr::vector<VtSpan>> spans;
    std::vector<std::pmr::vector<LinkSpan>> links;
  };
  const LinkAction north = LinkAction::send("north");
  const LinkAction cb41 = LinkAction::callback(3, 41, "7\x1fmain");
  // In the control character case the first run is packed with 8 units, loses escape and bell, and
  // covers bytes 0 to 6; the second has 3 units, loses U+0085 and covers 6 to 8. In the U+FFFF
  // case both runs have 2 units but take 4 and 3 bytes.
  const std::vector<Case> cases = {
      {"a send link spanning a line feed uses one index on both lines",
       pack({{{"ab", kUnset, kUnset, send_link(0)}}, {{"c", kUnset, kUnset, send_link(0)}}}, {"north"}),
       {"ab", "c"},
       {{{kEcho, 0, 2}}, {{kEcho, 0, 1}}},
       {{{north, 0, 2}}, {{north, 0, 1}}}},
      {"a middle empty line", pack({{{"a"}}, {}, {{"b"}}}), {"a", "", "b"},
       {{{kEcho, 0, 1}}, {{kEcho, 0, 0}}, {{kEcho, 0, 1}}}, {{}, {}, {}}},
      {"equal colours with different send links: one run, two links",
       pack({{{"ab", kUnset, kUnset, send_link(0)}, {"cd", kUnset, kUnset, send_link(1)}}}, {"north", "south"}),
       {"abcd"},
       {{{kEcho, 0, 4}}},
       {{{north, 0, 2}, {LinkAction::send("south"), 2, 4}}}},
      {"two send indexes with the same command merge", 
       pack({{{"ab", kUnset, kUnset, send_link(0)}, {"cd", kUnset, kUnset, send_link(1)}}}, {"north", "north"}),
       {"abcd"}, {{{kEcho, 0, 4}}}, {{{north, 0, 4}}}},
      {"plain text between two runs of one link gives two link spans",
       pack({{{"a", kUnset, kUnset, callback_link(1)}, {"-"}, {"b", kUnset, kUnset, callback_link(1)}}}),
       {"a-b"},
       {{{kEcho, 0, 3}}},
       {{{cb41, 0, 1}, {cb41, 2, 3}}}},
      {"a default background and an unset one are the terminal's; a default foreground stays",
       pack({{{"x", kRoleDefault, kRoleDefault}, {"y", kBrightRed}}}),
       {"xy"},
       {{{Style{StyleColor::default_foreground(false), StyleColor::default_background()}, 0, 1},
         {red_on_default, 1, 2}}},
       {{}}},
      {"rgb and ansi normal colours", pack({{{"x", 0x01102030, 0x02000004}}}), {"x"},
       {{{Style{StyleColor::rgb(0x10, 0x20, 0x30), StyleColor::ansi(4, false)}, 0, 1}}}, {{}}},
      {"a tab stays; escape, bell and U+0085 go, offsets after removal",
       pack({{{"a\tb\x1b[0m\x07", kRoleWarn}, {"c\xc2\x85" "d", kBrightRed}}}),
       {"a\tb[0mcd"},
       {{{Style{StyleColor::role_warn(), StyleColor::default_background()}, 0, 6}, {red_on_default, 6, 8}}},
       {{}}},
      {"a character above U+FFFF counts two units",
       pack({{{"\xf0\x9f\x98\x80", kBrightRed}, {"\xc3\xa9z"}}}), {"\xf0\x9f\x98\x80\xc3\xa9" "z"},
       {{{red_on_default, 0, 4}, {kEcho, 4, 7}}}, {{}}},
      {"runs of zero length are skipped", pack({{{"", kBrightRed}, {"x"}}}), {"x"}, {{{kEcho, 0, 1}}}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = decode(c.payload);
    ASSERT_EQ(lines.size(), c.texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(std::string_view(lines[i]->text), c.texts[i]);
      EXPECT_EQ(lines[i]->spans, c.spans[i]);
      EXPECT_EQ(lines[i]->links, c.links[i]);
    }
  }
}

TEST(PackedStyledTest, CallbackLinksCarryTheRegisteredIdTokenAndSession) {
  // Using index 2 before index 0 shows that ids are looked up by index, not handed out in order of
  // use: 42 comes before 40.
  const auto lines = decode(pack({{{"a", kUnset, kUnset, callback_link(2)}, {"b", kUnset, kUnset, callback_link(0)}}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->links, (std::pmr::vector<LinkSpan>{{LinkAction::callback(3, 42, "7\x1fmain"), 0, 1},
                                                         {LinkAction::callback(3, 40, "7\x1fmain"), 1, 2}}));
}

TEST(PackedStyledTest, MalformedPayloadsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    Payload payload;
    std::string_view want;
    std::size_t callbacks = 3;
  };
  const auto base = pack({{{"ab", kBrightRed}}});  // "ab", {1, 0, 1, 2, fg, 0, 0}
  // Changes one word of a valid payload so that only that word can cause the refusal; in base,
  // word 4 is the foreground, 5 the background and 6 the link.
  auto with = [&](std::size_t at, std::uint32_t word) {
    Payload p = base;
    p.records[at] = word;
    return p;
  };
  // Words kept for the send lengths are not available to runs: {1, 1, 1, 2, 0, 0, 1} announces one
  // send, so its last word is reserved and the run is left with three of its four words.
  const std::vector<Case> cases = {
      {"fewer than two words", {"", {1}}, "truncated styled payload records"},
      {"S leaves no room for the counts", {"", {0, 1}}, "truncated styled payload records"},
      {"a line without its run count", {"", {1, 0}}, "truncated styled payload records"},
      {"a run without its foreground", {"ab", {1, 0, 1, 2}}, "truncated styled payload records"},
      {"a run without its background", {"ab", {1, 0, 1, 2, 0}}, "truncated styled payload records"},
      {"a run without its link", {"ab", {1, 0, 1, 2, 0, 0}}, "truncated styled payload records"},
      {"a run reaching into the send lengths", {"nab", {1, 1, 1, 2, 0, 0, 1}}, "truncated styled payload records"},
      {"words left over", {"ab", {1, 0, 1, 2, 0, 0, 0, 9}}, "styled payload has trailing records"},
      {"text left over", {"abc", base.records}, "styled payload has trailing text"},
      {"text too short for a run", {"a", base.records}, "styled payload text shorter than its records"},
      {"text too short for a send", {"no", {0, 1, 5}}, "styled payload text shorter than its records"},
      {"a length ending inside an emoji", {"\xf0\x9f\x98\x80", {1, 0, 1, 1, 0, 0, 0}},
       "styled payload splits a surrogate pair"},
      {"a run holding a line feed", {"a\nb", {1, 0, 1, 3, 0, 0, 0}}, "styled run may not contain a newline"},
      {"ansi index 16", with(4, 0x02000010), "unknown ANSI color index"},
      {"role 4", with(5, 0x03000004), "unknown role color"},
      {"tag 0 with bits", with(4, 0x00000001), "unknown color tag"},
      {"tag 4", with(5, 0x04000000), "unknown color tag"},
      {"send index without sends", with(6, send_link(0)), "link send index out of range"},
      {"callback index past the array", with(6, callback_link(3)), "link callback index out of range"},
      {"tag 11", with(6, 0xC0000000), "unknown link tag"},
      {"tag 00 with bits", with(6, 0x00000005), "unknown link tag"},
      // Checks run in record order: the foreground is read before the link.
      {"first failure decides", [&] { auto p = with(4, 0x02000010); p.records[6] = 0xC0000000; return p; }(),
       "unknown ANSI color index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto valid = packed_validate(c.payload.text, c.payload.records, c.callbacks);
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().text, c.want);
    // span::first requires a count no larger than the array, so a case may ask for at most three
    // callbacks.
    const std::uint64_t ids[] = {1, 2, 3};
    auto built = packed_echo_lines(c.payload.text, c.payload.records, PackedCallbacks{std::span(ids).first(c.callbacks), nullptr, 1});
    // Building stops once the announced lines are done: for "abc" with base's table the run takes
    // "ab", and the "c" is noticed by packed_validate alone.
    if (c.want == "styled payload has trailing records" || c.want == "styled payload has trailing text") {
      EXPECT_TRUE(built.has_value());  // only the validation looks past the last line
    } else {
      ASSERT_FALSE(built.has_value());
      EXPECT_EQ(built.error().text, c.want);
    }
  }
}

TEST(PackedStyledTest, SendCommandsMayHoldLineFeeds) {
  const auto p = pack({{{"go", kUnset, kUnset, send_link(0)}}}, {"n\ne"});
  const auto lines = decode(p);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->links, (std::pmr::vector<LinkSpan>{{LinkAction::send("n\ne"), 0, 2}}));
}

TEST(PackedStyledTest, RandomPayloadsDecodeToWellFormedLinesOrARefusal) {
  // Any table over any text: either a refusal or well-formed lines, never a
  // crash; validation and building agree on every refusal they share.
  static const char* const kPieces[] = {"a", "\n", "\xc3\xa9", "\xf0\x9f\x98\x80", "\x1b", "\t"};
  for (unsigned long long seed = 0; seed < 3000; ++seed) {
    testing::Lcg rng(seed);
    std::string text;
    // next(n) has to return less than n, since it also indexes the tables. Pieces are whole
    // characters, so the text is valid UTF-8 and bad cuts can come only from the lengths in the
    // table.
    for (std::size_t i = rng.next(10); i > 0; --i) text += kPieces[rng.next(std::size(kPieces))];
    std::vector<std::uint32_t> records;
    for (std::size_t i = rng.next(14); i > 0; --i) {
      static const std::uint32_t kWords[] = {0, 1, 2, 3, kBrightRed, 0x03000002, 0x40000000, 0x80000001, 0xC0000000};
      records.push_back(kWords[rng.next(std::size(kWords))]);
    }
    const std::uint64_t ids[] = {5, 6};
    auto valid = packed_validate(text, records, 2);
    auto built = packed_echo_lines(text, records, PackedCallbacks{ids, nullptr, 1});
    // Only this direction is checked, because building also accepts tables with trailing words or
    // text that validation refuses.
    if (valid) {
      ASSERT_TRUE(built.has_value()) << "seed " << seed;
      for (const auto& line : *built) ASSERT_TRUE(testing::well_formed(*line)) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace korvel::lines
