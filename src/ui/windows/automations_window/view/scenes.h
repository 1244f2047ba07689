#pragma once

// The right pane's scenes. Each is built for one shape of its pane (what
// is open, how many rows) and then follows the state in place, so typing
// in one of its inputs never loses the focus or the cursor.

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <QWidget>

#include "ui/windows/automations_window/dashboard/dashboard_stats.h"
#include "ui/windows/automations_window/state.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace korvel::ui::hotkeys {
class HotkeyInput;
}

namespace korvel::ui::automations_window::view {

using Sink = std::function<void(Message)>;

class CodeEditor;
class ErrorBar;
class PillSwitch;

class Scene : public QWidget {
 public:
  virtual void sync(const State& window) = 0;
  // Only the dashboard shows where the session stands.
  virtual void set_session_link(dashboard::SessionLink) {}
};

// What shape of scene the pane needs, field by field: a new one is built
// when it changes. A list field stands as its length, then its items, so no
// two states' fields run together into one key.
using SceneKey = std::vector<std::string>;
namespace detail {
inline void add_field(SceneKey& key, const std::vector<std::string>& list) {
  key.push_back(fmt::format("{}", list.size()));
  key.insert(key.end(), list.begin(), list.end());
}
template <class T>
void add_field(SceneKey& key, const T& value) {
  key.push_back(fmt::format("{}", value));
}
}  // namespace detail
template <class... Fields>
[[nodiscard]] SceneKey scene_fields(const Fields&... fields) {
  SceneKey key;
  (detail::add_field(key, fields), ...);
  return key;
}
[[nodiscard]] SceneKey scene_key(const State& window);
[[nodiscard]] Scene* make_scene(const State& window, const Sink& sink);

// The scene column: at most 860 px wide, padded 26 30 32 30.
QWidget* pane_column(QVBoxLayout*& column, int spacing);

// "Trigger" for a new item; "Trigger · in combat" or "Trigger · top level".
[[nodiscard]] std::string subtitle_for(bool is_new, std::string_view kind, const std::optional<std::string>& folder);

}  // namespace korvel::ui::automations_window::view
