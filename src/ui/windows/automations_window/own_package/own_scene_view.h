#pragma once

// The own package scene and the new-package creator, for the pane's scene
// switch.

#include <string>

#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::own_package {

view::Scene* make_owned_package_scene(const State& window, const view::Sink& sink);
view::Scene* make_package_creator_scene(const State& window, const view::Sink& sink);
// What shape of own package scene the state needs.
view::SceneKey owned_scene_key(const State& window);

}  // namespace korvel::ui::automations_window::own_package
