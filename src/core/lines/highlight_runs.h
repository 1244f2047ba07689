#pragma once

// The style runs of a line after [b, e) takes one style: runs cut at both
// ends, the range covered by one new run, all ordered by start. Shared by
// `StyledLine::highlight` and the highlight edit, which builds its shared
// line straight from the runs instead of through a copy of the line.

#include <algorithm>
#include <cstddef>
#include <span>

#include "core/lines/styled_line.h"

namespace korvel::lines {

// `b` < `e`, both on character boundaries; `out` is empty.
template <class Runs>
void highlight_runs(std::span<const VtSpan> runs, std::size_t b, std::size_t e, const Style& style, Runs& out) {
  out.reserve(runs.size() + 2);
  for (const VtSpan& run : runs) {
    if (run.end <= b || run.start >= e) {
      out.push_back(run);
    } else if (run.start < b) {
      out.push_back(VtSpan{run.style, run.start, b});
      if (run.end > e) out.push_back(VtSpan{run.style, e, run.end});
    } else if (run.end > e) {
      out.push_back(VtSpan{run.style, e, run.end});
    }
  }
  out.push_back(VtSpan{style, b, e});
  std::stable_sort(out.begin(), out.end(), [](const VtSpan& x, const VtSpan& y) { return x.start < y.start; });
}

}  // namespace korvel::lines
