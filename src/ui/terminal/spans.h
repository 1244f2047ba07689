#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "ui/terminal/terminal_buffer.h"

namespace korvel::ui {

// The part of one line that a selection covers, in bytes; an end of
// kEndOfLine runs to the end of the line.
struct LineSelection {
  static constexpr std::uint64_t kEndOfLine = std::numeric_limits<std::uint64_t>::max();
  bool selected = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const LineSelection&, const LineSelection&) = default;
};

// A line's display spans as drawn with a selection: the shared spans, or
// when the selection cuts through spans, a copy cut at its edges.
struct Spans {
  SharedDisplaySpans base;
  std::optional<DisplaySpans> split;
  // Indices into displayed() of the spans inside the selection.
  std::vector<std::size_t> selected;

  [[nodiscard]] const DisplaySpans& displayed() const { return split ? *split : *base; }

  [[nodiscard]] static Spans with_selection(SharedDisplaySpans base, const LineSelection& selection);
  void select_all();
  void select_range(std::uint64_t start, std::uint64_t end);
};

}  // namespace korvel::ui
