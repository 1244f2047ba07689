#pragma once

#include <cstdint>

namespace korvel::ui::window {

// The edge or corner of a window that an interactive resize moves.
enum class ResizeEdge : std::uint8_t { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

}  // namespace korvel::ui::window
