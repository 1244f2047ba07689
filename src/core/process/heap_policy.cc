#include "core/process/heap_policy.h"

#include <malloc.h>

#include <cstdlib>

namespace korvel::process {

void set_heap_policy() {
  // The interface's thread keeps the main arena to itself; the line blocks
  // of a flood, most of what the other threads make and drop, move between
  // them through their own pool rather than under the shared arena's lock.
  // An arena limit the user set in the environment stands.
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  constexpr int kArenas = 2;
  (void)::mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace korvel::process
