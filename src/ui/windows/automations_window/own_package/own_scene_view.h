#pragma once

// The own package scene and the new-package creator, for the pane's scene
// switch.

#include <string>

#include "script/package/manifest.h"
#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::view {

Scene* make_owned_package_scene(const AutomationsWindow& window, const Sink& sink);
// What shape of own package scene the state needs.
std::string owned_scene_key(const AutomationsWindow& window);
// The read-only manifest: version, entry, dependencies, parameters, reach.
std::string manifest_summary(const script::package::PackageManifest& manifest);

}  // namespace korvel::ui::automations_window::view
