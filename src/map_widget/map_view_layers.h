#pragma once

// What one picture of the read-only view's layers takes in: the rooms and
// exits of the shown level and of two levels either side, near the
// picture's region; every shape of the level; the level's labels whose text
// can reach the region.

#include <algorithm>
#include <cstdint>

#include "cloud/map/label.h"
#include "map_widget/geometry.h"

namespace korvel::map_widget::map_view {

// How far beyond a picture's region rooms and exits are looked up (map
// units), so that one drawn just outside still shows its edge.
inline constexpr float kQueryMargin = 1.0F;
// Levels drawn faintly under the shown one, on each side.
inline constexpr std::int32_t kGhostLevels = 2;

// Where a label's text can reach. It may run past its box: no glyph is
// wider than one and a half times the font size, and no text has more
// characters than bytes.
inline Box label_reach(const map::Label& l) {
  const float size = static_cast<float>(l.font_size) / 40.0F;
  const float across = std::max(0.0F, 1.5F * size * static_cast<float>(l.text.size()));
  const float down = std::max(0.0F, 1.2F * size);
  const float left = std::min(l.x, l.x + l.width), right = std::max(l.x, l.x + l.width);
  const float top = std::min(l.y, l.y + l.height), bottom = std::max(l.y, l.y + l.height);
  return {left - across, top - down, right + across, bottom + down};
}

// Whether a picture of `region` draws the label.
inline bool label_near(const map::Label& l, Rect region) {
  const Box b = label_reach(l);
  return b.x0 < region.x + region.width && region.x < b.x1 && b.y0 < region.y + region.height && region.y < b.y1;
}

}  // namespace korvel::map_widget::map_view
