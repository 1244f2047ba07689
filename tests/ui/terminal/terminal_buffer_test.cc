/*
 * Drives a TerminalBuffer through appends, joins, retracts, clears, evictions and edits, and
 * checks the text, line numbers and link counts that result. Updates arrive either as BufferUpdate
 * values through apply_update or by direct calls such as extend_line and close_line. Line numbers
 * start at 1 and keep counting when old lines leave, so many checks depend on which numbers are
 * still held. The remaining tests read the buffer the way a view would: link lookup, selected
 * text, display spans that are built on demand and kept, and word completion.
 */
#include "ui/terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <limits>

#include "ui/prefs/terminal_prefs.h"
#include "ui/terminal/buffer_fixtures.h"

namespace korvel::ui {
namespace {

using lines::LinkAction;
using lines::LineOperation;
using lines::Style;
using lines::StyleColor;
using session::BufferUpdate;
using testing::linked;
using testing::plain;
using testing::texts;

// One replay: the updates applied in order to a fresh buffer with `limit`, then the texts it must
// hold, oldest first, the number of its newest line, and whether that line is closed.
struct ReplayCase {
  const char* name;
  std::uint64_t limit;
  std::vector<BufferUpdate> updates;
  std::vector<std::string> held;
  std::uint64_t newest;
  bool closed;
};

// Builds the updates for `count` complete lines "l1", "l2" and so on, with a clear at the end if
// asked. No end-of-line update is needed between them.
std::vector<BufferUpdate> whole_lines(int count, bool clear_after = false) {
  std::vector<BufferUpdate> out;
  for (int i = 1; i <= count; ++i) out.push_back(BufferUpdate::append_to(1, plain("l" + std::to_string(i))));
  if (clear_after) out.push_back(BufferUpdate::clear(1));
  return out;
}

TEST(TerminalBufferTest, ReplaysUpdates) {
  const auto ab_cd_ef = std::vector<BufferUpdate>{BufferUpdate::append(plain("ab")), BufferUpdate::append(plain("cd")),
                                                  BufferUpdate::end_line(), BufferUpdate::append(plain("ef"))};
  // Each list copies the one before it and adds a step, so the order of these statements matters:
  // `restarted` contains the retract as well as the line that follows it.
  auto retracted = ab_cd_ef;
  retracted.push_back(BufferUpdate::retract_open_line());
  auto restarted = retracted;
  restarted.push_back(BufferUpdate::append(plain("gh")));
  auto cleared = whole_lines(10, true);
  cleared.push_back(BufferUpdate::append(plain("x")));
  auto retract_closed = whole_lines(2);
  retract_closed.push_back(BufferUpdate::retract_open_line());

  const ReplayCase cases[] = {
      {"fragments join until EndLine", 100, ab_cd_ef, {"abcd", "ef"}, 2, false},
      {"retract gives the number back", 100, retracted, {"abcd"}, 1, true},
      {"the next line reuses it", 100, restarted, {"abcd", "gh"}, 2, false},
      {"limit 3 keeps the newest three", 3, whole_lines(5), {"l3", "l4", "l5"}, 5, true},
      {"a clear keeps counting", 100, cleared, {"x"}, 11, false},
      {"AppendTo lines are closed", 100, whole_lines(2), {"l1", "l2"}, 2, true},
      {"limit 0 never evicts", 0, whole_lines(5), {"l1", "l2", "l3", "l4", "l5"}, 5, true},
      {"retracting a closed line does nothing", 100, retract_closed, {"l1", "l2"}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = TerminalBuffer::new_with_max_lines(c.limit);
    for (const auto& u : c.updates) apply_update(buffer, u);
    EXPECT_EQ(texts(buffer), c.held);
    EXPECT_EQ(buffer.newest_line(), c.newest);
    EXPECT_EQ(buffer.closed(), c.closed);
    // Held lines are numbered without gaps, so the oldest follows from the other two values: with
    // limit 3 and five lines it is 5 - 3 + 1 = 3.
    EXPECT_EQ(buffer.oldest_line(), c.newest - c.held.size() + 1);
  }
}

TEST(TerminalBufferTest, HugeLimitReservesNothingUpFront) {
  // The limit comes from an unbounded setting; it must not be allocated.
  auto buffer = TerminalBuffer::new_with_max_lines(std::numeric_limits<std::uint64_t>::max());
  for (const auto& u : whole_lines(3)) apply_update(buffer, u);
  EXPECT_EQ(buffer.size(), 3U);
}

TEST(TerminalBufferTest, LoweringTheLimitEvictsOldest) {
  auto buffer = TerminalBuffer::new_with_max_lines(0);
  for (const auto& u : whole_lines(6)) apply_update(buffer, u);
  // Zero means no limit, so setting it again must not drop anything.
  buffer.set_max_lines(0);
  EXPECT_EQ(buffer.size(), 6U);
  buffer.set_max_lines(2);
  EXPECT_EQ(texts(buffer), (std::vector<std::string>{"l5", "l6"}));
  EXPECT_EQ(buffer.oldest_line(), 5U);
}

// The buffer holds two lines at most, so the third one pushes out the first. The count must follow
// each way a link can come or go: append, join, retract, eviction, edit and clear.
TEST(TerminalBufferTest, CountsLinesWithLinksThroughEveryChange) {
  auto buffer = TerminalBuffer::new_with_max_lines(2);
  const auto link = LinkAction::send("look");
  buffer.extend_line(linked("go north", 3, 8, link));
  EXPECT_EQ(buffer.lines_with_links(), 1U);
  buffer.extend_line(plain(" now"));  // joins the open line: still one line with links
  EXPECT_EQ(buffer.lines_with_links(), 1U);
  EXPECT_EQ(buffer.link_at(1, 3), link);
  buffer.close_line();
  buffer.extend_line(linked("x", 0, 1, link));
  buffer.retract_open_line();
  EXPECT_EQ(buffer.lines_with_links(), 1U);
  buffer.extend_line(plain("a"));
  buffer.close_line();
  buffer.extend_line(plain("b"));  // evicts the linked line
  EXPECT_EQ(buffer.lines_with_links(), 0U);
  // Start and end are both 1, so nothing is replaced: "!" is inserted after "b" and brings the
  // link with it.
  buffer.perform_line_operation(3, LineOperation{LineOperation::Splice{
                                        std::make_shared<const std::vector<lines::SpliceRun>>(
                                            std::vector<lines::SpliceRun>{{"!", std::nullopt, std::nullopt, link}}),
                                        1, 1}});
  EXPECT_EQ(buffer.lines_with_links(), 1U);
  EXPECT_EQ(buffer.line(3)->line.text(), "b!");
  // Removing both bytes of "b!" takes away all the text the link covered, so the line no longer
  // counts as having one.
  buffer.perform_line_operation(3, LineOperation{LineOperation::Remove{0, 2}});
  EXPECT_EQ(buffer.lines_with_links(), 0U);
  buffer.extend_line(linked("c", 0, 1, link));
  buffer.clear_lines();
  EXPECT_EQ(buffer.lines_with_links(), 0U);
}

TEST(TerminalBufferTest, LineOperationsOnlyTouchHeldLines) {
  auto buffer = TerminalBuffer::new_with_max_lines(3);
  for (const auto& u : whole_lines(5)) apply_update(buffer, u);
  const auto insert = LineOperation{LineOperation::Insert{lines::make_shared_text("X"), 0, 0, lines::kDefaultStyle}};
  // Builds the line's spans first. Without this they could be null from the start, and the last
  // check would not show that the edit dropped them.
  ASSERT_NE(buffer.line_spans(*buffer.line(4)), nullptr);
  for (std::uint64_t n : {0, 2, 4, 6}) buffer.perform_line_operation(n, insert);
  EXPECT_EQ(texts(buffer), (std::vector<std::string>{"l3", "Xl4", "l5"}));
  EXPECT_EQ(buffer.line(4)->spans, nullptr) << "an edited line drops its spans";
}

TEST(TerminalBufferTest, HeldLinesEditAndJoinAsTheRuntimesLines) {
  // The buffer keeps lines in a form of its own; an edit or a join must
  // still give exactly what the runtime's copy of the line gives.
  const Style red{StyleColor::ansi(1, true), StyleColor::default_background()};
  const Style on_blue{StyleColor::rgb(9, 8, 7), StyleColor::ansi(4, false)};
  lines::StyledLine line;
  line.text = "You hit the goblin hard.";
  // The list starts with an empty run, followed by a red one over "You hit". The link below covers
  // "goblin", bytes 12 to 18, and the text ends at 24.
  line.spans = {{lines::kDefaultStyle, 0, 0}, {red, 0, 7}, {lines::kDefaultStyle, 7, 24}};
  line.links = {{LinkAction::send("kill goblin"), 12, 18}};
  line.raw = "You \x1b[1;31mhit\x1b[0m the goblin hard.";
  // Each of the two runs leaves one of its colours unset, and only the second has a link.
  const auto splice = std::make_shared<const std::vector<lines::SpliceRun>>(std::vector<lines::SpliceRun>{
      {"!", std::nullopt, StyleColor::ansi(2, false), std::nullopt}, {"?", StyleColor::role_warn(), std::nullopt, LinkAction::send("ask")}});
  struct Case {
    const char* name;
    LineOperation operation;
  };
  // The ranges are chosen to cross boundaries: the highlight from 4 to 14 spans two runs and ends
  // inside the link, and the removal from 10 to 19 swallows the whole link.
  const Case cases[] = {
      {"insert", {LineOperation::Insert{lines::make_shared_text("really "), 4, 4, on_blue}}},
      {"replace in the first run's style", {LineOperation::Replace{lines::make_shared_text("orc"), 12, 18}}},
      {"highlight across runs", {LineOperation::Highlight{on_blue, 4, 14}}},
      {"remove the link's text", {LineOperation::Remove{10, 19}}},
      {"splice at the end", {LineOperation::Splice{splice, 24, 24}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = TerminalBuffer::new_with_max_lines(10);
    buffer.extend_line(lines::share(line));
    buffer.perform_line_operation(1, c.operation);
    // The expected line comes from applying the same operation to `line` itself, which the
    // buffer's edit does not touch.
    EXPECT_EQ(buffer.line(1)->line.view().to_styled(), *c.operation.apply(line));
  }

  auto buffer = TerminalBuffer::new_with_max_lines(10);
  buffer.extend_line(lines::share(line));
  buffer.extend_line(lines::share(line));
  EXPECT_EQ(buffer.line(1)->line.view().to_styled(), line.append(line));

  // Lines that grow by several fragments, one buffer after another: what a
  // join leaves behind (a raw text, links) must not reach the next one.
  lines::StyledLine bare;
  // Has neither links nor raw text, so anything of that kind that shows up after joining it came
  // from another fragment.
  bare.text = "Exits: north";
  bare.spans = {{red, 0, 6}, {lines::kDefaultStyle, 6, 12}};
  lines::StyledLine raw_only = bare;
  raw_only.raw = "\x1b[31mExits:\x1b[0m north";
  struct Join {
    const char* name;
    std::vector<lines::StyledLine> fragments;
  };
  const Join joins[] = {
      {"raw, links and raw again", {line, bare, raw_only, line}},
      {"raw on the first only", {raw_only, bare, bare}},
      {"raw on the last only", {bare, bare, raw_only}},
      {"no raw, links last", {bare, bare, line}},
  };
  // One buffer serves all the joins on purpose: the first leaves raw text and links behind, and
  // the ones after it would show them if they leaked.
  auto joining = TerminalBuffer::new_with_max_lines(10);
  for (const auto& j : joins) {
    SCOPED_TRACE(j.name);
    // Ends the line built by the previous join, so that the first fragment starts a new one.
    joining.close_line();
    lines::StyledLine expected;
    for (const auto& fragment : j.fragments) {
      joining.extend_line(lines::share(fragment));
      expected = expected.append(fragment);
      // Checked after each fragment and not just at the end, because each join starts from the
      // result of the one before.
      EXPECT_EQ(joining.line(joining.newest_line())->line.view().to_styled(), expected);
    }
  }
  // Only the first and the last join include `line`, the one fragment with a link. All four lines
  // fit within the limit of 10, so none was evicted.
  EXPECT_EQ(joining.lines_with_links(), 2U);
}

TEST(TerminalBufferTest, LinkAtCoversStartButNotEnd) {
  auto buffer = TerminalBuffer::new_with_max_lines(10);
  buffer.extend_line(linked("see http://x here", 4, 12, LinkAction::server_url("http://x")));
  EXPECT_FALSE(buffer.link_at(1, 3).has_value());
  EXPECT_TRUE(buffer.link_at(1, 4).has_value());
  EXPECT_TRUE(buffer.link_at(1, 11).has_value());
  EXPECT_FALSE(buffer.link_at(1, 12).has_value());
  EXPECT_FALSE(buffer.link_at(2, 4).has_value());
}

TEST(TerminalBufferTest, SelectedText) {
  auto buffer = TerminalBuffer::new_with_max_lines(4);
  for (const char* t : {"zero", "first line", "middle", "last line", "héllo"}) {
    buffer.extend_line(plain(t));
    buffer.close_line();
  }
  // Held: 2 "first line", 3 "middle", 4 "last line", 5 "héllo"; line 1 evicted.
  struct Case {
    const char* name;
    PaneSelection selection;
    std::string expected;
  };
  using Done = PaneSelection::Done;
  const Case cases[] = {
      {"three lines", {Done{{2, 2}, {4, 3}}}, "rst line\nmiddle\nlas"},
      {"dragging copies too", {PaneSelection::Dragging{{4, 3}, {2, 2}, {4, 3}}}, "rst line\nmiddle\nlas"},
      {"evicted start line starts at byte 0", {Done{{1, 3}, {2, 5}}}, "first"},
      {"all evicted", {Done{{0, 0}, {1, 4}}}, ""},
      {"beyond the newest", {Done{{6, 0}, {9, 1}}}, ""},
      {"end line not held runs to the end", {Done{{4, 5}, {9, 0}}}, "line\nhéllo"},
      {"inside a multi-byte character", {Done{{5, 2}, {5, 4}}}, "él"},
      {"start byte beyond the text", {Done{{3, 99}, {4, 4}}}, "\nlast"},
      {"empty click", {Done{{3, 2}, {3, 2}}}, ""},
      {"nothing selected", {PaneSelection::None{}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(buffer.selected_text(c.selection), c.expected) << c.name;
  // A buffer that has never held a line gives an empty string for a selection, too.
  EXPECT_EQ(TerminalBuffer::new_with_max_lines(1).selected_text({Done{{0, 0}, {5, 5}}}), "");
}

TEST(TerminalBufferTest, SpansCutAtLinksWithTheirLook) {
  const auto& palette = *prefs::current()->palette;
  const Style red{StyleColor::ansi(1, false), StyleColor::default_background()};
  const Style on_blue{StyleColor::ansi(2, false), StyleColor::ansi(4, false)};
  auto buffer = TerminalBuffer::new_with_max_lines(10);
  buffer.extend_line(linked("go north now", 3, 8, LinkAction::send("north"), red));
  buffer.close_line();
  buffer.extend_line(linked("ab", 0, 2, LinkAction::send("x"), on_blue));

  // The link at bytes 3 to 8 lies inside the line's single run, so that run is cut into three
  // spans.
  const auto spans = buffer.line_spans(*buffer.line(1));
  ASSERT_EQ(spans->size(), 3U);
  EXPECT_EQ((*spans)[0], (DisplaySpan{"go ", palette.ansi[1], std::nullopt, false}));
  // This link's style has the default background, so its highlight is the text colour at 0.14
  // opacity.
  EXPECT_EQ((*spans)[1], (DisplaySpan{"north", palette.ansi[1], palette.ansi[1].with_alpha(0.14F), true}));
  EXPECT_EQ((*spans)[2], (DisplaySpan{" now", palette.ansi[1], std::nullopt, false}));
  // Compares the pointers, not the contents: the second call must return the list that was stored
  // with the line.
  EXPECT_EQ(buffer.line_spans(*buffer.line(1)), spans) << "built once, then shared";

  const auto with_bg = buffer.line_spans(*buffer.line(2));
  ASSERT_EQ(with_bg->size(), 1U);
  // A background set by the style itself wins over the faint link highlight; the underline stays.
  EXPECT_EQ((*with_bg)[0].highlight, palette.ansi[4]);
  EXPECT_TRUE((*with_bg)[0].underline);
}

TEST(TerminalBufferTest, RefreshStylesDropsSpansOnlyOnANewVersion) {
  auto buffer = TerminalBuffer::new_with_max_lines(10);
  buffer.extend_line(plain("x"));
  const auto before = buffer.line_spans(*buffer.line(1));
  // The preferences have not changed since the spans were built, so they must survive this call.
  buffer.refresh_styles();
  EXPECT_EQ(buffer.line(1)->spans, before);

  const auto old = prefs::current();
  auto next = std::make_shared<prefs::TerminalPrefs>(*old);
  // The higher version is what makes refresh_styles drop the spans.
  next->version = old->version + 1;
  next->palette = std::make_shared<const theme::TerminalPalette>(theme::palette_by_name("Nord"));
  prefs::detail::publish(next);
  buffer.refresh_styles();
  EXPECT_EQ(buffer.line(1)->spans, nullptr);
  EXPECT_EQ(buffer.prefs_version(), next->version);
  // The refresh only drops the spans; this call builds them again, now with the new palette.
  EXPECT_EQ((*buffer.line_spans(*buffer.line(1)))[0].color, next->palette->foreground);
  // The published preferences are shared by the whole test process, so the old ones are put back
  // for the tests that follow. The checks above are EXPECTs, which do not leave the test when they
  // fail, so this line is still reached.
  prefs::detail::publish(old);
}

TEST(TerminalBufferTest, FindsRecentWordsByPrefix) {
  auto buffer = TerminalBuffer::new_with_max_lines(0);
  for (const char* t : {"Martin waves.", "the mage-smith (Mara) arrives", "Marla's"}) {
    buffer.extend_line(plain(t));
    buffer.close_line();
  }
  struct Case {
    const char* prefix;
    std::unordered_set<std::string> skip;
    std::optional<std::string> expected;
  };
  // Newer lines are tried first, and within a line the words are tried from left to right: once
  // "Marla" is skipped, "mage-smith" comes before "Mara" on the same line. Case is ignored. "ma"
  // gives "Marla" without its ending, while a prefix that itself contains the apostrophe gives the
  // whole "Marla's". A hyphenated word matches from its beginning only, so "smith" finds nothing.
  const Case cases[] = {
      {"ma", {}, "Marla"},
      {"marla's", {}, "Marla's"},
      {"ma", {"Marla"}, "mage-smith"},
      {"ma", {"Marla", "mage-smith"}, "Mara"},
      {"MAR", {"Marla", "Mara"}, "Martin"},
      {"(ma", {}, std::nullopt},  // whole-token mode compares trimmed tokens
      {"smith", {}, std::nullopt},
      {"zz", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(buffer.find_recent_word_by_prefix(c.prefix, c.skip), c.expected) << c.prefix;
}

TEST(TerminalBufferTest, CompletionLooksAtTheLastThousandLinesOnly) {
  auto buffer = TerminalBuffer::new_with_max_lines(0);
  buffer.extend_line(plain("dragon"));
  buffer.close_line();
  for (int i = 0; i < 1000; ++i) {
    buffer.extend_line(plain("filler"));
    buffer.close_line();
  }
  // With 1000 filler lines after it, "dragon" is the 1001st line from the end, one beyond the
  // range that is searched.
  EXPECT_FALSE(buffer.find_recent_word_by_prefix("dra", {}).has_value());
  // Removes "dragon" and one filler, so line numbers no longer match positions in the buffer. The
  // search must still reach the newest line, which is not even closed yet.
  buffer.evict_front();
  buffer.evict_front();
  buffer.extend_line(plain("drake"));
  EXPECT_EQ(buffer.find_recent_word_by_prefix("dra", {}), "drake");
}

}  // namespace
}  // namespace korvel::ui
