#pragma once

// The editors' scenes, for the pane's scene switch, and the folder
// scene's rows, which its key names.

#include <string>
#include <vector>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/view/scenes.h"

namespace korvel::ui::automations_window::editors {

// One direct child of a folder as the folder scene lists it.
struct ChildRow {
  model::NodeStatus status;
  char16_t icon;
  std::string name;
  Message open;
};
std::vector<ChildRow> folder_child_rows(const State& window, const std::string& path);

view::Scene* make_script_scene(const State& window, const view::Sink& sink);
view::Scene* make_folder_scene(const State& window, const view::Sink& sink);
view::Scene* make_module_scene(const State& window, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::editors
