#pragma once

// What the dashboard counts and how it names the session's link to the
// game: plain data from the window state.

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::dashboard {

struct Stats {
  // The first enabled script with an error, depth first in key order.
  std::optional<model::ScriptKey> first_error;
  std::uint64_t active = 0;
  std::uint64_t errors = 0;
  std::uint64_t disabled = 0;
  std::uint64_t packages = 0;
};

[[nodiscard]] Stats dashboard_stats(const State& window);

// Where the window's session stands; the application tells the view.
enum class SessionLink : std::uint8_t { None, Disconnected, Connecting, Connected };

struct LinkMark {
  std::string_view text;
  model::NodeStatus tone;
};
[[nodiscard]] LinkMark link_mark(SessionLink link);

}  // namespace korvel::ui::automations_window::dashboard
