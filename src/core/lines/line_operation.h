#pragma once

// One edit of an output line by byte range. The runtime applies an
// operation to its copy of a line and the terminal buffer replays the same
// operation on its own copy; `apply` is the one definition both use, so the
// two copies stay equal.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/lines/styled_line.h"

namespace korvel::lines {

// One styled piece of a splice. An absent colour takes the colour of the
// surrounding text.
struct SpliceRun {
  std::string text;
  std::optional<StyleColor> fg;
  std::optional<StyleColor> bg;
  std::optional<LinkAction> link;

  friend bool operator==(const SpliceRun&, const SpliceRun&) = default;
};

using SharedSpliceRuns = std::shared_ptr<const std::vector<SpliceRun>>;

struct LineOperation {
  // Replaces [begin, end) with `text` in `style`; begin == end inserts.
  struct Insert {
    SharedText text;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    Style style;
  };
  // Like Insert, in the style of the line's first run.
  struct Replace {
    SharedText text;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  // Restyles [begin, end).
  struct Highlight {
    Style style;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  // Deletes [begin, end).
  struct Remove {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };
  // Replaces [begin, end) with the pieces, each with its own colours and link.
  struct Splice {
    SharedSpliceRuns pieces;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
  };

  std::variant<Insert, Replace, Highlight, Remove, Splice> op;

  // Same variant with equal values; shared payloads compare by content.
  friend bool operator==(const LineOperation& a, const LineOperation& b);

  // The edited line. Never fails and never changes `line`: offsets past the
  // end are clamped, offsets inside a character move to its start.
  SharedStyledLine apply(const StyledLine& line) const;
  SharedStyledLine apply(const SharedStyledLine& line) const { return apply(*line); }
};

}  // namespace korvel::lines
