#pragma once

// The store inspector's scene, for the pane's scene switch.

#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::store_inspector {

view::Scene* make_store_scene(const State& window, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::store_inspector
