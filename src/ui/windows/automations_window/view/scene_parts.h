#pragma once

// The parts the scenes share and the makers of each scene, for the
// scenes' own files.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/view/scenes.h"

class QLabel;
class QLineEdit;

namespace korvel::ui::automations_window::view {

QString q(std::string_view s);
// A text input of `size` px; the user's typing calls `changed`, Enter `submit`.
QLineEdit* input(std::string_view id, const QString& placeholder, int size, std::function<void(std::string)> changed,
                 std::function<void()> submit = {});
void set_text(QLineEdit* field, const std::string& value);
void set_label(QLabel* label, const std::string& value);
QWidget* hrule();

// The title block of every editor: dot, title, trailing part; the subtitle
// and aside under it; a rule.
struct Header {
  QWidget* widget = nullptr;
  QWidget* dot = nullptr;
  QLabel* title = nullptr;
  QLabel* subtitle = nullptr;
};
Header scene_header(QWidget* trailing, QWidget* aside);

// One direct child of a folder as the folder scene lists it.
struct ChildRow {
  model::NodeStatus status;
  char16_t icon;
  std::string name;
  Message open;
};
std::vector<ChildRow> folder_child_rows(const State& window, const std::string& path);

Scene* make_script_scene(const State& window, const Sink& sink);
Scene* make_folder_scene(const State& window, const Sink& sink);
Scene* make_module_scene(const State& window, const Sink& sink);
Scene* make_store_scene(const State& window, const Sink& sink);
Scene* make_dashboard_scene(const State& window, const Sink& sink);
Scene* make_load_errors_scene(const State& window, const Sink& sink);
Scene* make_creator_automation_scene(const State& window, const Sink& sink);
Scene* make_discover_scene(const State& window, const Sink& sink);
Scene* make_shared_scene(const State& window, const Sink& sink);
Scene* make_installed_scene(const State& window, const Sink& sink);
Scene* make_package_creator_scene(const State& window, const Sink& sink);
// What each package scene shows, as its key.
std::string discover_scene_key(const State& window);
std::string shared_scene_key(const State& window);
std::string installed_scene_key(const State& window);
// What the read-only view of a run-time automation shows, as a key.
std::string creator_automation_key(const State& window, const pane::CreatorAutomation& open);

}  // namespace korvel::ui::automations_window::view
