#pragma once

// The status every dot of the window draws: running, broken, waiting,
// switched off.

#include <cstdint>

namespace korvel::ui::automations_window::model {

enum class NodeStatus : std::uint8_t { Enabled = 0, Error = 1, Inactive = 2, Disabled = 3 };

// Where a status is optional in one byte: no dot.
inline constexpr std::uint8_t kNoStatus = 4;

}  // namespace korvel::ui::automations_window::model
