/*
 * Marks the selected spans of a line, keeping the shared spans when all or nothing is selected and
 * building a cut copy otherwise.
 */
#include "ui/terminal/spans.h"

#include <algorithm>

namespace korvel::ui {

Spans Spans::with_selection(SharedDisplaySpans base, const LineSelection& selection) {
  Spans spans{std::move(base), std::nullopt, {}};
  if (!selection.selected) return spans;
  if (selection.start == 0 && selection.end == LineSelection::kEndOfLine) {
    spans.select_all();
  } else {
    spans.select_range(selection.start, selection.end);
  }
  return spans;
}

void Spans::select_all() {
  split.reset();
  selected.clear();
  for (std::size_t i = 0; i < base->size(); ++i) selected.push_back(i);
}

// Offsets count bytes from the line's start, and start must not exceed end. Spans "abcd" and "ef"
// with 2 to 5 become "ab", "cd", "e", "f", with 1 and 2 selected. Empty pieces are dropped, so
// indices can differ from those in base.
void Spans::select_range(std::uint64_t start, std::uint64_t end) {
  DisplaySpans pieces;
  selected.clear();
  std::uint64_t o = 0;
  auto piece = [&](const DisplaySpan& span, std::uint64_t from, std::uint64_t to, bool inside) {
    if (to <= from) return;
    DisplaySpan cut = span;
    cut.text = span.text.substr(from - o, to - from);
    if (inside) selected.push_back(pieces.size());
    pieces.push_back(std::move(cut));
  };
  for (const DisplaySpan& span : *base) {
    const std::uint64_t n = span.text.size();
    if (o < start) piece(span, o, std::min(start, o + n), false);
    if (start < o + n && o < end) piece(span, std::max(start, o), std::min(end, o + n), true);
    if (end < o + n) piece(span, std::max(end, o), o + n, false);
    o += n;
  }
  split = std::move(pieces);
}

}  // namespace korvel::ui
