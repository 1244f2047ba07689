#include "core/lines/styled_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::lines {
namespace {

const Style kRed{StyleColor::ansi(1, false), StyleColor::default_background()};
const Style kGreen{StyleColor::ansi(2, false), StyleColor::default_background()};
const Style kBlue{StyleColor::ansi(4, false), StyleColor::default_background()};

StyledLine line_of(std::string text, std::vector<VtSpan> spans, std::vector<LinkSpan> links = {}) {
  StyledLine line;
  line.text = std::move(text);
  line.spans = std::move(spans);
  line.links = std::move(links);
  return line;
}

TEST(StyleColorTest, EqualityIsKindAndPayload) {
  EXPECT_EQ(StyleColor::ansi(1, true), StyleColor::ansi(1, true));
  EXPECT_NE(StyleColor::ansi(1, true), StyleColor::ansi(1, false));
  EXPECT_NE(StyleColor::default_foreground(true), StyleColor::default_foreground(false));
  EXPECT_NE(StyleColor::role_echo(), StyleColor::role_warn());
  EXPECT_EQ(StyleColor::rgb(1, 2, 3), StyleColor::rgb(1, 2, 3));
  EXPECT_EQ(Style{}, (Style{StyleColor::default_foreground(false), StyleColor::default_background()}));
  // Bold lives only in the foreground's own flag.
  EXPECT_TRUE(StyleColor::default_foreground(true).bright());
  EXPECT_FALSE(StyleColor::rgb(255, 255, 255).bright());
}

TEST(LinkActionTest, EqualByKindAndValueNotByPointer) {
  EXPECT_EQ(LinkAction::send("look"), LinkAction::send("look"));
  EXPECT_NE(LinkAction::send("look"), LinkAction::server_send("look"));
  EXPECT_NE(LinkAction::server_url("http://a"), LinkAction::server_url("http://b"));
  EXPECT_EQ(LinkAction::callback(1, 2, "main#1"), LinkAction::callback(1, 2, "main#1"));
  EXPECT_NE(LinkAction::callback(1, 2, "main#1"), LinkAction::callback(1, 3, "main#1"));
}

TEST(StyledLineTest, FromRoleStrStripsControlsButTab) {
  const StyledLine line = StyledLine::from_role_str("a\tb\r\nc", StyleColor::role_echo());
  EXPECT_EQ(line.text, "a\tb" "c");
  ASSERT_EQ(line.spans.size(), 1u);
  EXPECT_EQ(line.spans[0], (VtSpan{Style{StyleColor::role_echo(), StyleColor::default_background()}, 0, 4}));
  EXPECT_TRUE(line.links.empty());
  EXPECT_FALSE(line.raw.has_value());

  const StyledLine empty = StyledLine::from_role_str("", StyleColor::role_warn());
  ASSERT_EQ(empty.spans.size(), 1u);
  EXPECT_EQ(empty.spans[0].start, 0u);
  EXPECT_EQ(empty.spans[0].end, 0u);

  // DEL and C1 controls (U+0085 here) go; other non-ASCII stays; broken
  // UTF-8 becomes U+FFFD instead of passing through.
  EXPECT_EQ(StyledLine::from_role_str("x\x7f\xc2\x85y\xc3\xa9\xff", StyleColor::role_output()).text,
            "xy\xc3\xa9\xef\xbf\xbd");
}

TEST(StyledLineTest, AppendShiftsRunsLinksAndJoinsRaw) {
  StyledLine a = line_of("ab", {{kRed, 0, 2}});
  StyledLine b = line_of("cd", {{kGreen, 0, 2}}, {{LinkAction::send("x"), 0, 1}});
  StyledLine joined = a.append(b);
  EXPECT_EQ(joined.text, "abcd");
  EXPECT_EQ(joined.spans, (std::vector<VtSpan>{{kRed, 0, 2}, {kGreen, 2, 4}}));
  EXPECT_EQ(joined.links, (std::vector<LinkSpan>{{LinkAction::send("x"), 2, 3}}));
  EXPECT_FALSE(joined.raw.has_value());

  b.raw = "\x1b[32mcd";
  EXPECT_EQ(a.append(b).raw, std::optional<std::string>("\x1b[32mcd"));
  a.raw = "ab";
  EXPECT_EQ(a.append(b).raw, std::optional<std::string>("ab\x1b[32mcd"));
}

struct InsertCase {
  const char* name;
  StyledLine line;
  std::string text;
  std::size_t start, end;
  std::string want_text;
  std::vector<VtSpan> want_spans;
  std::vector<LinkSpan> want_links;
};

TEST(StyledLineTest, InsertTable) {
  const LinkAction go = LinkAction::send("go");
  const std::vector<InsertCase> cases = {
      {"insert splits covering run", line_of("abcd", {{kRed, 0, 4}}), "XY", 2, 2, "abXYcd",
       {{kRed, 0, 2}, {kBlue, 2, 4}, {kRed, 4, 6}}, {}},
      {"empty text removes range, adds no run", line_of("abcd", {{kRed, 0, 4}}), "", 1, 3, "ad",
       {{kRed, 0, 1}, {kRed, 1, 2}}, {}},
      {"offsets past the end append", line_of("abcd", {{kRed, 0, 4}}), "Z", 100, 200, "abcdZ",
       {{kRed, 0, 4}, {kBlue, 4, 5}}, {}},
      {"link around replaced byte is cut in two",
       line_of("abcdef", {{kRed, 0, 6}}, {{go, 1, 5}}), "X", 2, 3, "abXdef",
       {{kRed, 0, 2}, {kBlue, 2, 3}, {kRed, 3, 6}}, {{go, 1, 2}, {go, 3, 5}}},
      {"link inside replaced range disappears",
       line_of("abcde", {{kRed, 0, 5}}, {{go, 2, 3}}), "", 1, 4, "ae",
       {{kRed, 0, 1}, {kRed, 1, 2}}, {}},
      {"run inside range disappears", line_of("abc", {{kRed, 0, 1}, {kGreen, 1, 2}, {kRed, 2, 3}}),
       "XYZ", 1, 2, "aXYZc", {{kRed, 0, 1}, {kBlue, 1, 4}, {kRed, 4, 5}}, {}},
      {"start past end repeats the middle and stays well formed", line_of("abcd", {{kRed, 0, 4}}),
       "X", 3, 1, "abcXbcd", {{kRed, 0, 3}, {kBlue, 3, 4}, {kRed, 4, 7}}, {}},
      {"offset inside a character moves to its start", line_of("a\xc3\xa9z", {{kRed, 0, 4}}), "X",
       2, 2, "aX\xc3\xa9z", {{kRed, 0, 1}, {kBlue, 1, 2}, {kRed, 2, 5}}, {}},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    StyledLine in = c.line;
    in.raw = "RAW";
    const StyledLine out = in.insert(c.text, c.start, c.end, kBlue);
    EXPECT_EQ(out.text, c.want_text);
    EXPECT_EQ(out.spans, c.want_spans);
    EXPECT_EQ(out.links, c.want_links);
    EXPECT_EQ(out.raw, std::optional<std::string>("RAW"));
  }
}

TEST(StyledLineTest, HighlightTable) {
  const StyledLine five = line_of("abcde", {{kRed, 0, 5}});
  EXPECT_EQ(five.highlight(4, 2, kBlue), five);
  EXPECT_EQ(five.highlight(10, 12, kBlue), five);
  EXPECT_EQ(five.highlight(1, 3, kBlue).spans,
            (std::vector<VtSpan>{{kRed, 0, 1}, {kBlue, 1, 3}, {kRed, 3, 5}}));
  // End clamps to the text.
  EXPECT_EQ(five.highlight(3, 99, kBlue).spans, (std::vector<VtSpan>{{kRed, 0, 3}, {kBlue, 3, 5}}));

  const StyledLine gapped = line_of("abcde", {{kRed, 0, 2}, {kGreen, 2, 2}, {kRed, 2, 5}});
  EXPECT_EQ(gapped.highlight(3, 4, kBlue).spans,
            (std::vector<VtSpan>{{kRed, 0, 2}, {kGreen, 2, 2}, {kRed, 2, 3}, {kBlue, 3, 4}, {kRed, 4, 5}}));

  const StyledLine linked = line_of("abcde", {{kRed, 0, 5}}, {{LinkAction::send("x"), 0, 5}});
  const StyledLine lit = linked.highlight(0, 5, kGreen);
  EXPECT_EQ(lit.spans, (std::vector<VtSpan>{{kGreen, 0, 5}}));
  EXPECT_EQ(lit.links, linked.links);
}

TEST(StyledLineTest, RemapLinksKeepsHeadBeforeTail) {
  const LinkAction a = LinkAction::server_url("https://x");
  const LinkAction b = LinkAction::send("b");
  const std::vector<LinkSpan> links = {{a, 0, 4}, {b, 6, 9}};
  EXPECT_EQ(StyledLine::remap_links(links, 2, 7, 1),
            (std::vector<LinkSpan>{{a, 0, 2}, {b, 3, 5}}));
  EXPECT_EQ(StyledLine::remap_links(links, 0, 9, 0), std::vector<LinkSpan>{});
}

}  // namespace
}  // namespace korvel::lines
