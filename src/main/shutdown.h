#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace korvel::program {

// Tells every live session to shut down, its running scripts ended, and
// waits for every session runtime thread ever started, newest first, also
// for any started while it waits; returns how many it joined.
std::size_t join_runtime_threads();

// The same, waiting no longer than `deadline`: how many were joined, or
// nothing when some thread is still running then (a script stuck in work
// the engine cannot interrupt). Such threads are left running; the program
// must then end without running static destructors under them.
std::optional<std::size_t> join_runtime_threads_within(std::chrono::milliseconds deadline);

}  // namespace korvel::program
