#pragma once

// What the top bar shows of the window's state: the breadcrumbs of the
// selection and which scene button is lit.

#include <string>
#include <string_view>
#include <vector>

#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::topbar {

// The crumbs after the root "Automations" one; a path splits at every "/",
// so two in a row give an empty crumb.
[[nodiscard]] std::vector<std::string> crumbs(const Selection& selection);

enum class Action { Discover, Shared, Store, Reload };
// Whether the action's button is lit for the pane: its own scene is shown.
[[nodiscard]] bool action_active(Action action, const Pane& pane);

}  // namespace korvel::ui::automations_window::topbar
