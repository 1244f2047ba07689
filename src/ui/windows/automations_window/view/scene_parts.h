#pragma once

// The parts the scenes share and the makers of each scene, for the
// scenes' own files.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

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

// The title block of every editor: dot, title, trailing part; the subtitle
// and aside under it; a rule.
struct Header {
  QWidget* widget = nullptr;
  QWidget* dot = nullptr;
  QLabel* title = nullptr;
  QLabel* subtitle = nullptr;
};
Header scene_header(QWidget* trailing, QWidget* aside);

Scene* make_load_errors_scene(const State& window, const Sink& sink);
Scene* make_creator_automation_scene(const State& window, const Sink& sink);
// What the read-only view of a run-time automation shows, as a key.
SceneKey creator_automation_key(const State& window, const pane::CreatorAutomation& open);

}  // namespace korvel::ui::automations_window::view
