/*
 * Checks colours, link actions and the editing operations of StyledLine, then how share places a
 * line in shared storage. The edits return their result as a new line, and offsets are byte
 * offsets into UTF-8 text. The storage tests count allocations from the default memory resource
 * and drop the shared line, to show that its containers live in its own block and that copies do
 * not depend on it. line_of builds most of the inputs, and line_shapes supplies lines of different
 * sizes.
 */
#include "core/lines/styled_line.h"

#include <memory_resource>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::lines {
namespace {

const Style kRed{StyleColor::ansi(1, false), StyleColor::default_background()};
const Style kGreen{StyleColor::ansi(2, false), StyleColor::default_background()};
const Style kBlue{StyleColor::ansi(4, false), StyleColor::default_background()};

StyledLine line_of(std::string text, std::pmr::vector<VtSpan> spans, std::pmr::vector<LinkSpan> links = {}) {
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
  // Even white in RGB does not count as bright; the flag is not derived from the channels.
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
  // Six bytes go in and four remain, so the single run ends at 4; offsets are taken after CR and
  // LF are removed.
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

// The shared role line is the role line, whether its text takes the short
// way (printable ASCII) or is repaired and stripped first.
TEST(StyledLineTest, SharedRoleLineEqualsTheRoleLine) {
  // Space and tilde are the two ends of printable ASCII and DEL is the first byte after it, so
  // both sides of that limit are compared.
  const std::string texts[] = {"",  "say hello", "~ all printable: {}[]|\\", "a\tb", "x\x7fy", "\x1b[31mred",
                               "caf\xc3\xa9", "bad \xff byte", "line\r\n"};
  for (const std::string& text : texts) {
    for (const StyleColor role : {StyleColor::role_output(), StyleColor::role_warn()}) {
      const SharedStyledLine shared = share_role_str(text, role);
      EXPECT_EQ(*shared, StyledLine::from_role_str(text, role)) << testing::PrintToString(text);
    }
  }
}

TEST(StyledLineTest, AppendShiftsRunsLinksAndJoinsRaw) {
  StyledLine a = line_of("ab", {{kRed, 0, 2}});
  StyledLine b = line_of("cd", {{kGreen, 0, 2}}, {{LinkAction::send("x"), 0, 1}});
  // The right line's offsets move by the left text's length in bytes, 2 here: its run 0 to 2
  // becomes 2 to 4 and its link 0 to 1 becomes 2 to 3.
  StyledLine joined = a.append(b);
  EXPECT_EQ(joined.text, "abcd");
  EXPECT_EQ(joined.spans, (std::pmr::vector<VtSpan>{{kRed, 0, 2}, {kGreen, 2, 4}}));
  EXPECT_EQ(joined.links, (std::pmr::vector<LinkSpan>{{LinkAction::send("x"), 2, 3}}));
  EXPECT_FALSE(joined.raw.has_value());

  b.raw = "\x1b[32mcd";
  // A side without raw text adds nothing: the result does not start with "ab", although that is
  // the left line's text.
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
  std::pmr::vector<VtSpan> want_spans;
  std::pmr::vector<LinkSpan> want_links;
};

TEST(StyledLineTest, InsertTable) {
  const LinkAction go = LinkAction::send("go");
  // insert joins the text before start, the new text and the text from end on. With "abcd", start
  // 3 and end 1, the head "abc" and the tail "bcd" overlap and give "abcXbcd". The inserted part
  // carries no link, so a link from 1 to 5 around a replaced byte at 2 is left as 1 to 2 and 3 to
  // 5. The pieces of a cut run are not merged again, even when nothing is put between them.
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
    // raw is expected back untouched even where the visible text changes.
    in.raw = "RAW";
    const StyledLine out = in.insert(c.text, c.start, c.end, kBlue);
    EXPECT_EQ(out.text, std::string_view(c.want_text));
    EXPECT_EQ(out.spans, c.want_spans);
    EXPECT_EQ(out.links, c.want_links);
    EXPECT_EQ(out.raw, std::optional<std::string>("RAW"));
  }
}

TEST(StyledLineTest, HighlightTable) {
  const StyledLine five = line_of("abcde", {{kRed, 0, 5}});
  // A range that is inverted or starts past the text gives back an equal line; only an end past
  // the text is clamped.
  EXPECT_EQ(five.highlight(4, 2, kBlue), five);
  EXPECT_EQ(five.highlight(10, 12, kBlue), five);
  EXPECT_EQ(five.highlight(1, 3, kBlue).spans,
            (std::pmr::vector<VtSpan>{{kRed, 0, 1}, {kBlue, 1, 3}, {kRed, 3, 5}}));
  // End clamps to the text.
  EXPECT_EQ(five.highlight(3, 99, kBlue).spans, (std::pmr::vector<VtSpan>{{kRed, 0, 3}, {kBlue, 3, 5}}));

  // The empty green run at 2 lies outside the highlighted range and has to survive in its place.
  const StyledLine gapped = line_of("abcde", {{kRed, 0, 2}, {kGreen, 2, 2}, {kRed, 2, 5}});
  EXPECT_EQ(gapped.highlight(3, 4, kBlue).spans,
            (std::pmr::vector<VtSpan>{{kRed, 0, 2}, {kGreen, 2, 2}, {kRed, 2, 3}, {kBlue, 3, 4}, {kRed, 4, 5}}));

  const StyledLine linked = line_of("abcde", {{kRed, 0, 5}}, {{LinkAction::send("x"), 0, 5}});
  const StyledLine lit = linked.highlight(0, 5, kGreen);
  EXPECT_EQ(lit.spans, (std::pmr::vector<VtSpan>{{kGreen, 0, 5}}));
  EXPECT_EQ(lit.links, linked.links);
}

TEST(StyledLineTest, RemapLinksKeepsHeadBeforeTail) {
  const LinkAction a = LinkAction::server_url("https://x");
  const LinkAction b = LinkAction::send("b");
  const std::pmr::vector<LinkSpan> links = {{a, 0, 4}, {b, 6, 9}};
  // Bytes 2 to 7 are replaced by one byte. The first link keeps its head, 0 to 2; the second keeps
  // 7 to 9, which moves by 2 + 1 - 7 = -4 and becomes 3 to 5.
  EXPECT_EQ(StyledLine::remap_links(links, 2, 7, 1),
            (std::pmr::vector<LinkSpan>{{a, 0, 2}, {b, 3, 5}}));
  EXPECT_EQ(StyledLine::remap_links(links, 0, 9, 0), std::pmr::vector<LinkSpan>{});
}

// Installed as the default memory resource while it lives; counts what
// reaches it.
class CountingDefaultResource final : public std::pmr::memory_resource {
 public:
  // Containers made while this is installed keep a pointer to it, so they must be destroyed first;
  // the test below declares it before them. The default resource is process-wide, so allocations
  // by other threads would be counted too.
  CountingDefaultResource() : previous_(std::pmr::set_default_resource(this)) {}
  ~CountingDefaultResource() override { std::pmr::set_default_resource(previous_); }
  CountingDefaultResource(const CountingDefaultResource&) = delete;
  CountingDefaultResource& operator=(const CountingDefaultResource&) = delete;

  std::size_t allocations = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    ++allocations;
    // Must go to previous_, because the default resource is now this object and asking it would
    // recurse without end.
    return previous_->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    previous_->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::pmr::memory_resource* previous_;
};

std::pmr::vector<VtSpan> runs_over(std::size_t length, std::size_t count) {
  std::pmr::vector<VtSpan> runs;
  for (std::size_t i = 0; i < count; ++i) {
    // The end of one run is computed like the start of the next, so rounding leaves no gaps and
    // the last run ends at length. For 4000 bytes in 257 runs, the first two are 0 to 15 and 15 to
    // 31.
    runs.push_back({i % 2 ? kRed : kGreen, length * i / count, length * (i + 1) / count});
  }
  return runs;
}

// Lines of every shape: no text, text that fits inside the string object,
// text just past that, long text with many runs and links, raw text.
std::vector<std::pair<std::string, StyledLine>> line_shapes() {
  const LinkAction url = LinkAction::server_url("https://example.org/a-long-enough-address");
  const LinkAction go = LinkAction::callback(3, 9, "isolate-token");
  std::vector<std::pair<std::string, StyledLine>> shapes;
  shapes.emplace_back("empty", StyledLine{});
  shapes.emplace_back("empty run", line_of("", {{kRed, 0, 0}}));
  shapes.emplace_back("short", line_of("abc", {{kDefaultStyle, 0, 0}, {kRed, 0, 3}}));
  // The capacity of an empty string is the size of its inline buffer, which differs between
  // standard libraries, so it is asked for instead of written down.
  const std::string inline_size(std::pmr::string().capacity(), 'x');
  shapes.emplace_back("inline size", line_of(inline_size, runs_over(inline_size.size(), 1)));
  shapes.emplace_back("one past inline", line_of(inline_size + "y", runs_over(inline_size.size() + 1, 3)));
  const std::string long_text(4000, 'z');
  shapes.emplace_back("long with links",
                      line_of(long_text, runs_over(long_text.size(), 257), {{url, 0, 10}, {go, 10, 4000}}));
  StyledLine raw = line_of("ab", {{kRed, 0, 2}}, {{go, 0, 1}});
  raw.raw = "\x1b[31mab";
  shapes.emplace_back("raw", std::move(raw));
  return shapes;
}

TEST(SharedLineTest, OneBlockHoldsTextRunsAndLinks) {
  for (const auto& [name, want] : line_shapes()) {
    SCOPED_TRACE(name);
    CountingDefaultResource counting;
    const SharedStyledLine from_parts = share(LineParts{want.text, want.spans, want.links, want.raw});
    const SharedStyledLine from_line = share(want);
    StyledLine moved_from = want;
    // Read after the copy, so the equality below measures share(std::move(moved_from)) alone. raw
    // is a std::string and does not allocate through a memory resource, so the counter says
    // nothing about it.
    const std::size_t before_move = counting.allocations;  // the copy above counts
    const SharedStyledLine from_moved = share(std::move(moved_from));
    // Nothing of the text, runs or links came from outside the block.
    EXPECT_EQ(counting.allocations, before_move);
    EXPECT_EQ(*from_parts, want);
    EXPECT_EQ(*from_line, want);
    EXPECT_EQ(*from_moved, want);
  }
}

TEST(SharedLineTest, CopiesOutliveTheBlockAndUseTheHeap) {
  for (const auto& [name, want] : line_shapes()) {
    SCOPED_TRACE(name);
    SharedStyledLine shared = share(want);
    // Moving from the const line copies; the copy owns its memory.
    StyledLine copy = std::move(*shared);
    StyledLine assigned;
    assigned = *shared;
    // A weak_ptr observes the line without keeping it alive: it expires only if neither copy holds
    // a reference, and the comparisons that follow read the copies after the shared line is gone.
    std::weak_ptr<const StyledLine> weak = shared;
    shared.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(copy, want);
    EXPECT_EQ(assigned, want);
    // Copy construction of a polymorphic container selects the default resource instead of the
    // source's, and assignment keeps the target's own, so neither copy depends on the released
    // block.
    EXPECT_EQ(copy.text.get_allocator().resource(), std::pmr::get_default_resource());
    EXPECT_EQ(copy.spans.get_allocator().resource(), std::pmr::get_default_resource());
    EXPECT_EQ(assigned.links.get_allocator().resource(), std::pmr::get_default_resource());
    // And it can grow like any other line.
    copy.text.append(100, 'q');
    copy.spans.push_back({kBlue, 0, 0});
    EXPECT_EQ(copy.text.substr(0, want.text.size()), want.text);
  }
}

TEST(SharedLineTest, EditsOfASharedLineAreOrdinaryLines) {
  const SharedStyledLine shared = share(line_of(std::string(40, 'a'), {{kRed, 0, 40}}));
  // The appended runs shift by 40, so the red run of the second half becomes 40 to 80 and stays
  // separate from the red run ending at 40.
  const SharedStyledLine edited = share(shared->highlight(5, 10, kBlue).append(*shared));
  EXPECT_EQ(edited->text, std::pmr::string(80, 'a'));
  EXPECT_EQ(edited->spans, (std::pmr::vector<VtSpan>{{kRed, 0, 5}, {kBlue, 5, 10}, {kRed, 10, 40}, {kRed, 40, 80}}));
}

}  // namespace
}  // namespace korvel::lines
