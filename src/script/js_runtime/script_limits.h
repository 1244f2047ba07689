#pragma once

// The time and memory a runtime's JavaScript may take, as the program's
// settings give them.

#include <chrono>
#include <cstddef>

namespace korvel::script::js_runtime {

// How long JavaScript may run before the runtime ends it (a setting of the
// program; these are its defaults).
struct ScriptTimeLimits {
  std::chrono::milliseconds loading{5000};  // load_modules once its modules are fetched
  std::chrono::milliseconds call{1000};     // one call, timer or event-loop turn
};

// How much memory a runtime's JavaScript may hold: its heap, and the
// array buffers outside it. A runtime that reaches its heap limit is ended
// for good (its engine answers every later call with an error until a
// reload builds it again); a buffer past the cap fails as a RangeError.
struct ScriptMemoryLimits {
  std::size_t heap = std::size_t{512} << 20;
  std::size_t array_buffers = std::size_t{1} << 30;
};

}  // namespace korvel::script::js_runtime
