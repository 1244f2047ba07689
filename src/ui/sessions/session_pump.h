#pragma once

// How much of a session's waiting output the interface replays in one turn
// of its event loop: enough that a flood keeps up with the runtime, little
// enough that the windows never stall for a frame.

#include <chrono>
#include <cstddef>

namespace korvel::ui::sessions {

inline constexpr std::chrono::milliseconds kReplayBudget{8};

// Whether another event fits into the turn that began at `start`; the first
// one always does, so every turn makes progress.
inline bool within_turn_budget(std::chrono::steady_clock::time_point start, std::size_t taken) {
  return taken == 0 || std::chrono::steady_clock::now() - start < kReplayBudget;
}

}  // namespace korvel::ui::sessions
