/*
 * Lays selections over a line's shared display spans and checks where Spans::with_selection cuts
 * them and which pieces it marks as selected.
 */
#include "ui/terminal/spans.h"

#include <gtest/gtest.h>

namespace korvel::ui {
namespace {

std::vector<std::string> texts(const DisplaySpans& spans) {
  std::vector<std::string> out;
  for (const auto& s : spans) out.push_back(s.text);
  return out;
}

TEST(SpansTest, SelectionCutsSpansAtItsEdges) {
  const theme::Color red{1, 0, 0, 1};
  // The line reads "abcdef" with span edges at bytes 2 and 5.
  auto base = std::make_shared<const DisplaySpans>(DisplaySpans{
      {"ab", red, std::nullopt, false}, {"cde", red, theme::kWhite, true}, {"f", red, std::nullopt, false}});
  struct Case {
    const char* name;
    LineSelection selection;
    std::optional<std::vector<std::string>> split;  // none: the shared list is shown
    std::vector<std::string> selected;
  };
  // Selecting 1 to 4 cuts "ab" after "a" and "cde" after "cd". A selection of the whole line needs
  // no cut and keeps the shared list, while an empty one at 2 still yields a split list, with
  // nothing selected.
  const Case cases[] = {
      {"nothing", {}, std::nullopt, {}},
      {"whole line", {true, 0, LineSelection::kEndOfLine}, std::nullopt, {"ab", "cde", "f"}},
      {"across a span edge", {true, 1, 4}, std::vector<std::string>{"a", "b", "cd", "e", "f"}, {"b", "cd"}},
      {"to the end of the line", {true, 3, LineSelection::kEndOfLine},
       std::vector<std::string>{"ab", "c", "de", "f"}, {"de", "f"}},
      {"empty", {true, 2, 2}, std::vector<std::string>{"ab", "cde", "f"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Spans spans = Spans::with_selection(base, c.selection);
    EXPECT_EQ(spans.split.has_value(), c.split.has_value());
    if (c.split) {
      EXPECT_EQ(texts(*spans.split), *c.split);
    }
    std::vector<std::string> selected;
    for (std::size_t i : spans.selected) selected.push_back(spans.displayed()[i].text);
    EXPECT_EQ(selected, c.selected);
  }
  // Cut pieces keep the look of their span.
  const Spans cut = Spans::with_selection(base, {true, 1, 4});
  // Pieces 2 and 3 are "cd" and "e", both cut from the highlighted, underlined "cde".
  EXPECT_EQ((*cut.split)[2].highlight, theme::kWhite);
  EXPECT_TRUE((*cut.split)[3].underline);
}

}  // namespace
}  // namespace korvel::ui
