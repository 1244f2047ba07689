#pragma once

// What one picture of the read-only view's layers takes in: the rooms and
// exits of the shown level and of two levels either side, near the
// picture's region; every shape of the level; the level's labels whose text
// can reach the region.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "cloud/map/label.h"
#include "map_widget/geometry.h"

namespace korvel::map_widget::map_view {

// How far beyond a picture's region rooms and exits are looked up (map
// units), so that one drawn just outside still shows its edge.
inline constexpr float kQueryMargin = 1.0F;
// Levels drawn faintly under the shown one, on each side.
inline constexpr std::int32_t kGhostLevels = 2;
// How far a stub's text starts from its room (stub, gap and the faint
// levels' shift), and the size it is written in.
inline constexpr float kStubTextStart = 0.8F;
inline constexpr float kStubTextSize = 0.375F;

// How far past its room a stub's text of `bytes` bytes can reach, across
// and down: as a label's, no glyph wider than one and a half times the size.
inline Vec2 stub_text_reach(std::size_t bytes) {
  return {kStubTextStart + 1.5F * kStubTextSize * static_cast<float>(bytes), kStubTextStart + 1.2F * kStubTextSize};
}

// Where a label's text can reach. The text starts at, centres on or ends
// at the box's left, middle or right edge (likewise down), as its alignment
// says, and may run past the box: no glyph is wider than one and a half
// times the font size, no text has more characters than bytes, and a glyph
// leans at most the font size past its advance and its line.
inline Box label_reach(const map::Label& l) {
  const float size = std::max(0.0F, static_cast<float>(l.font_size) / 40.0F);
  const float across = 1.5F * size * static_cast<float>(l.text.size());
  const float down = 1.2F * size;
  const float lean = size;
  const float left = std::min(l.x, l.x + l.width), right = std::max(l.x, l.x + l.width);
  const float top = std::min(l.y, l.y + l.height), bottom = std::max(l.y, l.y + l.height);
  // Where the text is placed from, and how far it runs back and on from there.
  auto reach = [lean](float at, float extent, int alignment, float low, float high) {
    const float back = alignment == 0 ? 0.0F : alignment == 1 ? extent / 2 : extent;
    return std::pair{std::min(low, at - back - lean), std::max(high, at - back + extent + lean)};
  };
  const float x = l.horizontal_alignment == map::HorizontalAlignment::Center  ? l.x + l.width * 0.5F
                  : l.horizontal_alignment == map::HorizontalAlignment::Right ? l.x + l.width
                                                                              : l.x;
  const float y = l.vertical_alignment == map::VerticalAlignment::Center   ? l.y + l.height * 0.5F
                  : l.vertical_alignment == map::VerticalAlignment::Bottom ? l.y + l.height
                                                                           : l.y;
  const int h = l.horizontal_alignment == map::HorizontalAlignment::Center  ? 1
                : l.horizontal_alignment == map::HorizontalAlignment::Right ? 2
                                                                            : 0;
  const int v = l.vertical_alignment == map::VerticalAlignment::Center   ? 1
                : l.vertical_alignment == map::VerticalAlignment::Bottom ? 2
                                                                         : 0;
  const auto [x0, x1] = reach(x, across, h, left, right);
  const auto [y0, y1] = reach(y, down, v, top, bottom);
  return {x0, y0, x1, y1};
}

// Whether a picture of `region` draws the label.
inline bool label_near(const map::Label& l, Rect region) {
  const Box b = label_reach(l);
  return b.x0 < region.x + region.width && region.x < b.x1 && b.y0 < region.y + region.height && region.y < b.y1;
}

}  // namespace korvel::map_widget::map_view
