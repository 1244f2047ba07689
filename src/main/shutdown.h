#pragma once

#include <cstddef>

namespace korvel::program {

// Waits for every session runtime thread ever started, newest first, also
// for any started while it waits; returns how many it joined. Each runtime
// ends by itself once its session was told to shut down.
std::size_t join_runtime_threads();

}  // namespace korvel::program
