#pragma once

// The installed package scene, for the pane's scene switch.

#include <string>

#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::installed {

view::Scene* make_installed_scene(const State& window, const view::Sink& sink);
// What the scene shows, as its key.
view::SceneKey installed_scene_key(const State& window);

}  // namespace korvel::ui::automations_window::installed
