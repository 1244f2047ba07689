/*
 * Tests just the variable's presence; text goes out by its length, so it needs no terminating
 * null.
 */
#include "map_widget/map_debug.h"

#include <cstdio>
#include <cstdlib>

namespace korvel::map_widget {

bool map_debug_enabled() { return std::getenv("KORVEL_MAP_DEBUG") != nullptr; }

void map_debug_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace korvel::map_widget
