#pragma once

#include <cstddef>

namespace korvel::program {

// Tells every live session to shut down, its running scripts ended, and
// waits for every session runtime thread ever started, newest first, also
// for any started while it waits; returns how many it joined.
std::size_t join_runtime_threads();

}  // namespace korvel::program
