#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/runtime/inner.h"

namespace korvel::runtime {

// Storm threshold: pending buffer updates that force a flush after an action.
inline constexpr std::size_t kFlushThreshold = 4096;
// Polls of the script event loops per turn (and at start).
inline constexpr int kEventLoopPolls = 16;
inline constexpr auto kTickPeriod = std::chrono::milliseconds(500);
// How long the loop naps when it has caught up with a read in progress,
// before it takes what the connection posted meanwhile.
inline constexpr auto kReadGap = std::chrono::microseconds(200);

// The runtime loop: takes actions one at a time (follow-ups first, depth
// first), flushes output in batches and idles on the action queue, the
// wake-up deadline and a 500 ms tick. Ends only when the dispatcher asks for
// a reload or a shutdown.
boost::asio::awaitable<RunOutcome> run(Inner& inner);

// Shows an action's error or message in the main pane as the loop does;
// true when the result was one of them.
bool show_result(Inner& inner, const Result<session::ActionResult>& result);

}  // namespace korvel::runtime
