#pragma once

// How the map views' diagnostics write their values.

#include <string>

#include <fmt/format.h>

#include "map_widget/geometry.h"

namespace korvel::map_widget {

// Adding zero writes a negated zero as 0.
inline std::string vec_text(Vec2 v) { return fmt::format("{{ x: {}, y: {} }}", v.x + 0.0F, v.y + 0.0F); }

inline std::string rect_text(const Rect& r) {
  return fmt::format("{{ x: {}, y: {}, width: {}, height: {} }}", r.x, r.y, r.width, r.height);
}

}  // namespace korvel::map_widget
