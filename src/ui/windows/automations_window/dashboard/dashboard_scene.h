#pragma once

// The dashboard scene, for the pane's scene switch.

#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::dashboard {

view::Scene* make_dashboard_scene(const State& window, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::dashboard
