#pragma once

// KORVEL_MAP_DEBUG: when set (to anything, also empty) the read-only view
// writes diagnostics to standard error. Read anew at every use, so it can
// be turned on in a running program's environment by a debugger.

#include <string_view>

namespace korvel::map_widget {

[[nodiscard]] bool map_debug_enabled();
void map_debug_line(std::string_view line);

}  // namespace korvel::map_widget
