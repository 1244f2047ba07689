#pragma once

// How much of a session's waiting output the interface replays in one turn
// of its event loop: enough that a flood keeps up with the runtime, little
// enough that the windows never stall for a frame.

#include <chrono>
#include <cstddef>

namespace korvel::ui::sessions {

inline constexpr std::chrono::milliseconds kReplayBudget{8};

// The shortest time between two showings of replayed output: a flood's
// reads arrive far more often than a screen refreshes, and laying out and
// painting the panes for each would cost more than the lines themselves.
// Output after a quiet spell is shown at once.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

// Whether another event fits into the turn that began at `start`; the first
// one always does, so every turn makes progress.
inline bool within_turn_budget(std::chrono::steady_clock::time_point start, std::size_t taken) {
  return taken == 0 || std::chrono::steady_clock::now() - start < kReplayBudget;
}

}  // namespace korvel::ui::sessions
