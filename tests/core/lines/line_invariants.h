#pragma once

// Checks that a styled line is well formed: valid UTF-8 text, runs and links
// inside the text on character boundaries, runs ordered by start without
// overlap, links non-empty and not overlapping. Shared by the property tests
// of the line operations and of the escape processor.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/lines/styled_line.h"
#include "core/lines/utf8.h"

namespace korvel::lines::testing {

inline bool on_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() ||
         (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

inline ::testing::AssertionResult well_formed(const StyledLine& line) {
  const std::string_view t = line.text;
  if (decode_utf8_lossy(t) != t) return ::testing::AssertionFailure() << "text is not valid UTF-8";
  if (line.raw && decode_utf8_lossy(*line.raw) != *line.raw) {
    return ::testing::AssertionFailure() << "raw is not valid UTF-8";
  }
  for (std::size_t i = 0; i < line.spans.size(); ++i) {
    const VtSpan& run = line.spans[i];
    if (run.start > run.end || run.end > t.size()) {
      return ::testing::AssertionFailure() << "run " << i << " [" << run.start << ", " << run.end
                                           << ") outside text of " << t.size();
    }
    if (!on_boundary(t, run.start) || !on_boundary(t, run.end)) {
      return ::testing::AssertionFailure() << "run " << i << " off a character boundary";
    }
    if (i > 0 && run.start < line.spans[i - 1].end) {
      return ::testing::AssertionFailure() << "run " << i << " overlaps or precedes run " << i - 1;
    }
  }
  std::pmr::vector<LinkSpan> links = line.links;
  std::stable_sort(links.begin(), links.end(),
                   [](const LinkSpan& a, const LinkSpan& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < links.size(); ++i) {
    const LinkSpan& link = links[i];
    if (link.start >= link.end || link.end > t.size()) {
      return ::testing::AssertionFailure() << "link [" << link.start << ", " << link.end
                                           << ") empty or outside text of " << t.size();
    }
    if (!on_boundary(t, link.start) || !on_boundary(t, link.end)) {
      return ::testing::AssertionFailure() << "link off a character boundary";
    }
    if (i > 0 && link.start < links[i - 1].end) return ::testing::AssertionFailure() << "links overlap";
  }
  return ::testing::AssertionSuccess();
}

// Deterministic pseudo-random numbers for property tests.
struct Lcg {
  unsigned long long state;
  explicit Lcg(unsigned long long seed) : state(seed * 2862933555777941757ull + 3037000493ull) {}
  std::size_t next(std::size_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return bound == 0 ? 0 : static_cast<std::size_t>((state >> 33) % bound);
  }
};

}  // namespace korvel::lines::testing
