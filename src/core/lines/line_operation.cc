/*
 * Applies an edit to a line and hands back a new shared line, leaving the source untouched.
 * `apply` narrows the 64-bit offsets, then picks the path by variant alternative: text insertion
 * goes through `StyledLine::insert`, removal and splicing build an intermediate `StyledLine` that
 * `share` packs, and highlighting packs straight from the new runs. Clamping to the text and to
 * character starts happens further down, in the line's own boundary search. Equality is separate
 * and treats a null payload as an empty one.
 */
#include "core/lines/line_operation.h"

#include <algorithm>
#include <string_view>

#include "core/lines/highlight_runs.h"

namespace korvel::lines {
namespace {

std::string_view text_of(const SharedText& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// Saturates instead of truncating: where `size_t` is 32 bits, 2^32 + 3 must become a position past
// the end, not 3.
std::size_t offset(std::uint64_t value) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(value, SIZE_MAX));
}

// A range whose end lies before its begin is the empty range at begin:
// scripts compute offsets, and a reversed pair must not duplicate text.
std::size_t end_offset(std::uint64_t begin, std::uint64_t end) { return offset(std::max(begin, end)); }

Style first_run_style(const StyledLine& line) {
  const VtSpan* first = nullptr;
  for (const VtSpan& run : line.spans) {
    // Runs need not be sorted; among equal starts the strict comparison keeps the one stored
    // first.
    if (first == nullptr || run.start < first->start) first = &run;
  }
  return first ? first->style : kDefaultStyle;
}

// The style of the last run, in start order, that starts at or before `at`.
Style base_style_at(const StyledLine& line, std::size_t at) {
  const VtSpan* base = nullptr;
  for (const VtSpan& run : line.spans) {
    // Here `>=` lets the later of two equal starts win. A run's end is not checked, so text in a
    // gap takes the style of the run before it.
    if (run.start <= at && (base == nullptr || run.start >= base->start)) base = &run;
  }
  return base ? base->style : kDefaultStyle;
}

StyledLine remove_range(const StyledLine& line, std::size_t begin, std::size_t end) {
  const std::size_t b = line.boundary_at_or_before(begin);
  // Both ends are rounded down to character starts, so a range within one character removes
  // nothing.
  const std::size_t e = std::max(b, line.boundary_at_or_before(end));

  const std::size_t d = e - b;
  StyledLine out;
  out.text.reserve(line.text.size() - d);
  out.text.append(line.text, 0, b);
  out.text.append(line.text, e, std::string::npos);
  out.spans.reserve(line.spans.size());
  for (const VtSpan& run : line.spans) {
    const std::size_t s = run.start;
    const std::size_t t = run.end;
    if (t <= b) {
      out.spans.push_back(run);
    } else if (s >= b && t <= e) {
      // inside the removed range: dropped
    } else if (s >= e) {
      // With b = 2, e = 4 and d = 2, a run [5, 8) moves to [3, 6).
      out.spans.push_back(VtSpan{run.style, s - d, t - d});
    } else if (s < b && t > e) {
      // One run covers the whole cut and stays one: [1, 5) becomes [1, 3).
      out.spans.push_back(VtSpan{run.style, s, t - d});
    } else if (s < b) {
      out.spans.push_back(VtSpan{run.style, s, b});
    } else {
      // The run starts inside the cut, so its remainder begins at the seam: [3, 6) becomes [2, 4).
      out.spans.push_back(VtSpan{run.style, b, t - d});
    }
  }
  // Unlike runs, a link spanning the cut comes back as two adjoining links.
  out.links = StyledLine::remap_links(line.links, b, e, 0);
  out.raw = line.raw;
  return out;
}

StyledLine splice(const StyledLine& line, const std::vector<SpliceRun>& pieces, std::size_t begin,
                  std::size_t end) {
  const std::size_t b = line.boundary_at_or_before(begin);
  const Style base = base_style_at(line, b);

  std::string joined;
  for (const SpliceRun& piece : pieces) joined.append(piece.text);
  // The joined text goes in once, in the base style; the loop then restyles only pieces that
  // differ.
  StyledLine out = line.insert(joined, b, end, base);
  // Links from index k on belong to this splice, so merging below never extends a link the line
  // already had.
  const std::size_t k = out.links.size();

  std::size_t cursor = b;
  for (const SpliceRun& piece : pieces) {
    const std::size_t piece_end = cursor + piece.text.size();
    const Style resolved{piece.fg.value_or(base.fg), piece.bg.value_or(base.bg)};
    if (resolved != base) out = out.highlight(cursor, piece_end, resolved);
    if (piece.link && piece_end > cursor) {
      LinkSpan* last = out.links.size() > k ? &out.links.back() : nullptr;
      // Adjoining pieces with equal actions share one link: [4, 6) and [6, 8) become [4, 8).
      if (last != nullptr && last->end == cursor && last->action == *piece.link) {
        last->end = piece_end;
      } else {
        out.links.push_back(LinkSpan{*piece.link, cursor, piece_end});
      }
    }
    cursor = piece_end;
  }
  // New links were appended behind those that follow the splice, so start order has to be
  // restored.
  if (out.links.size() >= 2) {
    std::stable_sort(out.links.begin(), out.links.end(),
                     [](const LinkSpan& x, const LinkSpan& y) { return x.start < y.start; });
  }
  return out;
}

// The highlight edit as one shared line made straight from the new runs: a
// script highlighting a word of every line should cost one allocation.
SharedStyledLine highlighted(const StyledLine& line, std::size_t begin, std::size_t end, const Style& style) {
  const std::size_t e = line.boundary_at_or_before(end);
  const std::size_t b = line.boundary_at_or_before(begin);
  if (b >= e) return share(line);
  // Keeps its capacity between calls. `highlight_runs` appends, hence the clear; `share` copies
  // the runs before returning, so reuse cannot disturb a finished line.
  thread_local std::vector<VtSpan> runs;
  runs.clear();
  highlight_runs(line.spans, b, e, style, runs);
  return share(LineParts{line.text, runs, line.links, line.raw});
}

template <class T>
bool same_payload(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  if (a == b) return true;
  const T empty{};
  return (a ? *a : empty) == (b ? *b : empty);
}

}  // namespace

bool operator==(const LineOperation& a, const LineOperation& b) {
  // Equal indices are what make the `std::get` below unable to throw.
  if (a.op.index() != b.op.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.op);
        if constexpr (std::is_same_v<T, LineOperation::Insert>) {
          return same_payload(x.text, y.text) && x.begin == y.begin && x.end == y.end &&
                 x.style == y.style;
        } else if constexpr (std::is_same_v<T, LineOperation::Replace>) {
          return same_payload(x.text, y.text) && x.begin == y.begin && x.end == y.end;
        } else if constexpr (std::is_same_v<T, LineOperation::Highlight>) {
          return x.style == y.style && x.begin == y.begin && x.end == y.end;
        } else if constexpr (std::is_same_v<T, LineOperation::Remove>) {
          return x.begin == y.begin && x.end == y.end;
        } else {
          return same_payload(x.pieces, y.pieces) && x.begin == y.begin && x.end == y.end;
        }
      },
      a.op);
}

SharedStyledLine LineOperation::apply(const StyledLine& line) const {
  return std::visit(
      [&](const auto& o) -> SharedStyledLine {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, Insert>) {
          // For begin 5 and end 2 the end becomes 5, a plain insertion; passing 2 would repeat
          // bytes 2 to 4 after the new text.
          return share(line.insert(text_of(o.text), offset(o.begin), end_offset(o.begin, o.end), o.style));
        } else if constexpr (std::is_same_v<T, Replace>) {
          return share(line.insert(text_of(o.text), offset(o.begin), end_offset(o.begin, o.end),
                                   first_run_style(line)));
        } else if constexpr (std::is_same_v<T, Highlight>) {
          // The end goes in as given: a reversed pair meets the `b >= e` test and yields an
          // unchanged copy.
          return highlighted(line, offset(o.begin), offset(o.end), o.style);
        } else if constexpr (std::is_same_v<T, Remove>) {
          return share(remove_range(line, offset(o.begin), end_offset(o.begin, o.end)));
        } else {
          // Null pieces act as an empty list, so the splice just deletes its range.
          static const std::vector<SpliceRun> kNoPieces;
          return share(splice(line, o.pieces ? *o.pieces : kNoPieces, offset(o.begin),
                              end_offset(o.begin, o.end)));
        }
      },
      op);
}

}  // namespace korvel::lines
