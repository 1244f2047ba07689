#pragma once

// The Discover and Private & Shared scenes, for the pane's scene switch.

#include <string>

#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::discover {

view::Scene* make_discover_scene(const State& window, const view::Sink& sink);
view::Scene* make_shared_scene(const State& window, const view::Sink& sink);
// What each scene shows, as its key.
view::SceneKey discover_scene_key(const State& window);
view::SceneKey shared_scene_key(const State& window);

}  // namespace korvel::ui::automations_window::discover
