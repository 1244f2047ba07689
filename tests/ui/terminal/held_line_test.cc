/*
 * Packs styled lines into a LineArena through HeldLine::hold and checks that what comes back
 * through text(), view() and to_styled() equals the line that went in. The two builders at the top
 * make the inputs: make_line takes each part as given, and many_runs produces lines with a chosen
 * number of runs. The later tests look at ownership: when link actions are released, when a
 * block's room is reused, and that held lines stay readable after their arena is destroyed.
 */
#include "ui/terminal/held_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace korvel::ui {
namespace {

using lines::LinkAction;
using lines::LinkSpan;
using lines::Style;
using lines::StyleColor;
using lines::StyledLine;
using lines::VtSpan;

Style fg(StyleColor color) { return {color, StyleColor::default_background()}; }

// Offsets are taken as given and not checked against the text, so a case can have gaps between
// runs or a run that ends past the text. A missing `raw` and an empty one are different inputs.
StyledLine make_line(std::string text, std::vector<VtSpan> runs, std::vector<LinkSpan> links = {},
                     std::optional<std::string> raw = std::nullopt) {
  StyledLine line;
  line.text = std::move(text);
  line.spans.assign(runs.begin(), runs.end());
  line.links.assign(links.begin(), links.end());
  line.raw = std::move(raw);
  return line;
}

// `count` one-byte runs in alternating colours.
StyledLine many_runs(std::size_t count) {
  std::vector<VtSpan> runs;
  // Neighbouring runs always differ in style, so none could be joined with the next without the
  // count changing.
  for (std::size_t i = 0; i < count; ++i) runs.push_back({fg(StyleColor::ansi(i % 8, i % 2 == 0)), i, i + 1});
  return make_line(std::string(count, 'x'), runs);
}

TEST(HeldLineTest, ReadsBackTheLineItHolds) {
  const Style red = fg(StyleColor::ansi(1, false));
  const Style odd{StyleColor::rgb(1, 2, 3), StyleColor::ansi(4, true)};
  struct Case {
    const char* name;
    StyledLine line;
  };
  // Run and link offsets count bytes, not characters: "héllo wörld ✓" is 17 bytes long, and its
  // first run ends at 7, just after "héllo ".
  const Case cases[] = {
      {"nothing at all", make_line("", {})},
      {"an empty role line", make_line("", {{fg(StyleColor::role_echo()), 0, 0}})},
      {"plain", make_line("You see a fountain.", {{lines::kDefaultStyle, 0, 19}})},
      {"runs as the escape processor cuts them, empty ones kept",
       make_line("Hello world", {{lines::kDefaultStyle, 0, 0}, {red, 0, 5}, {lines::kDefaultStyle, 5, 11}})},
      {"every kind of colour",
       make_line("abcd", {{odd, 0, 1},
                          {fg(StyleColor::default_foreground(true)), 1, 2},
                          {fg(StyleColor::role_warn()), 2, 3},
                          {{StyleColor::role_output(), StyleColor::rgb(255, 0, 9)}, 3, 4}})},
      {"runs with gaps keep their starts", make_line("abcdefgh", {{red, 2, 4}, {odd, 6, 8}})},
      {"a first run after 0", make_line("abcdef", {{red, 3, 6}})},
      {"a run past the text", make_line("abc", {{red, 0, 100}})},
      {"254 runs, counted in the header", many_runs(254)},
      {"255 runs, counted in an extra word", many_runs(255)},
      {"300 runs", many_runs(300)},
      {"several characters", make_line("héllo wörld ✓", {{red, 0, 7}, {odd, 7, 17}})},
      {"a link of each kind",
       make_line("go north or call", {{red, 0, 16}},
                 {{LinkAction::send("north"), 3, 8},
                  {LinkAction::server_url("https://example.org/a"), 0, 2},
                  {LinkAction::server_send("call"), 12, 16},
                  {LinkAction::callback(7, 1ULL << 40, "isolate-1"), 9, 11}})},
      {"raw text", make_line("red", {{red, 0, 3}}, {}, "\x1b[31mred")},
      {"empty raw text is still raw text", make_line("", {}, {}, "")},
      {"links, raw text and many runs together",
       [] {
         StyledLine l = many_runs(260);
         l.links.push_back({LinkAction::send("x"), 1, 2});
         l.raw = "raw";
         return l;
       }()},
      {"a line too long for a chunk", make_line(std::string(20000, 'y'), {{red, 0, 10000}, {odd, 10000, 20000}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LineArena arena;
    // Something before it, so that its block does not start the chunk.
    const HeldLine before = HeldLine::hold(arena, make_line("x", {{red, 0, 1}}));
    const HeldLine held = HeldLine::hold(arena, c.line);
    const HeldLineView view = held.view();
    EXPECT_EQ(held.text(), c.line.text);
    EXPECT_EQ(view.text, c.line.text);
    EXPECT_EQ(held.has_links(), !c.line.links.empty());
    ASSERT_EQ(view.spans.size(), c.line.spans.size());
    std::size_t i = 0;
    // The view's runs are walked in step with the source list. The size assertion before this
    // keeps the index inside that list.
    for (const VtSpan run : view.spans) EXPECT_EQ(run, c.line.spans[i++]);
    // The contents of the links and the raw text are compared only here; the checks above see no
    // more than whether there are links.
    EXPECT_EQ(view.to_styled(), c.line);
    // Holding the second line must not have written over its neighbour in the arena.
    EXPECT_EQ(before.text(), "x");
  }
}

TEST(HeldLineTest, BoundaryMovesToTheStartOfACharacter) {
  LineArena arena;
  const HeldLine held = HeldLine::hold(arena, make_line("aé✓", {}));
  const HeldLineView view = held.view();
  const std::size_t offsets[] = {0, 1, 2, 3, 4, 5, 6, 99};
  // In "aé✓" the characters start at bytes 0, 1 and 3 and the text ends at 6. Offset 2 lies inside
  // "é" and moves back to 1, 4 and 5 lie inside "✓" and move back to 3, and 99 is cut to the end,
  // 6.
  const std::size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
  for (std::size_t i = 0; i < std::size(offsets); ++i) {
    EXPECT_EQ(view.boundary_at_or_before(offsets[i]), expected[i]) << offsets[i];
  }
}

TEST(HeldLineTest, ReleasesItsLinksActions) {
  const LinkAction action = LinkAction::server_url("https://example.org");
  const auto& url = std::get<LinkAction::ServerUrl>(action.value).url;
  // The count already includes the reference in `action`, so the checks below measure only what
  // the held line adds.
  const long before = url.use_count();
  LineArena arena;
  HeldLine held = HeldLine::hold(arena, make_line("see it", {}, {{action, 0, 3}, {action, 4, 6}}));
  // The line passed to hold is a temporary and is gone by now, so the two extra references are
  // those of the held line's two links.
  EXPECT_EQ(url.use_count(), before + 2);
  // A move hands the block over without copying it: the source becomes empty and the count stays
  // the same.
  HeldLine moved = std::move(held);
  EXPECT_FALSE(held);
  EXPECT_EQ(url.use_count(), before + 2);
  moved.reset();
  EXPECT_EQ(url.use_count(), before);
}

TEST(HeldLineTest, TheNewestBlockIsGivenBackInPlace) {
  LineArena arena;
  const StyledLine line = make_line("open line", {{lines::kDefaultStyle, 0, 9}});
  HeldLine older = HeldLine::hold(arena, line);
  HeldLine newest = HeldLine::hold(arena, line);
  const char* place = newest.text().data();
  newest.reset();
  // On char pointers EXPECT_EQ compares addresses, not text. The line held here is a temporary
  // that ends with this statement, so its block is given back as well.
  EXPECT_EQ(HeldLine::hold(arena, line).text().data(), place) << "a replaced open line leaves no hole";

  // Only the newest: giving back an older block leaves the fill where it is.
  HeldLine kept = HeldLine::hold(arena, line);
  const char* older_place = older.text().data();
  // `kept` was held after `older`, so `older` is not the newest block when it is released, and the
  // next line must land elsewhere.
  older.reset();
  const HeldLine next = HeldLine::hold(arena, line);
  EXPECT_NE(next.text().data(), older_place);
  EXPECT_EQ(kept.text(), "open line");
}

TEST(HeldLineTest, LinesSurviveManyChunksAndTheirArena) {
  // Oldest first, as a buffer drops them: every chunk empties and is freed
  // along the way, and the lines still held read back unharmed.
  std::deque<HeldLine> held;
  {
    LineArena arena;
    for (std::size_t i = 0; i < 20000; ++i) {
      StyledLine line = make_line("line " + std::to_string(i), {{fg(StyleColor::ansi(i % 8, false)), 0, 4}});
      // Every seventh line carries a link, so lines with and without links are mixed within the
      // chunks.
      if (i % 7 == 0) line.links.push_back({LinkAction::send(std::to_string(i)), 0, 4});
      held.push_back(HeldLine::hold(arena, line));
      if (held.size() > 3000) held.pop_front();
    }
  }
  // The arena is gone; its last chunk goes with the last of these lines.
  ASSERT_EQ(held.size(), 3000U);
  for (std::size_t k = 0; k < held.size(); ++k) {
    const std::size_t i = 17000 + k;
    const StyledLine line = held[k].view().to_styled();
    EXPECT_EQ(std::string_view(line.text), "line " + std::to_string(i));
    ASSERT_EQ(line.spans.size(), 1U);
    EXPECT_EQ(line.spans[0].style.fg, StyleColor::ansi(i % 8, false));
    EXPECT_EQ(line.links.size(), i % 7 == 0 ? 1U : 0U);
  }
}

}  // namespace
}  // namespace korvel::ui
