#pragma once

// The whole Automations window drawn from its state: the sidebar's place,
// the top bar with its breadcrumbs and actions, the unsaved-changes bar,
// the right pane's scene, and over them the command palette and the toast.

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/dashboard/dashboard_stats.h"
#include "ui/windows/automations_window/state.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvel::ui::automations_window::install {
class InstallArea;
}
namespace korvel::ui::automations_window::palette {
class PaletteOverlay;
}
namespace korvel::ui::automations_window::sidebar {
class SidebarView;
}

namespace korvel::ui::automations_window::view {

class Scene;

class AutomationsView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  explicit AutomationsView(Sink sink, QWidget* parent = nullptr);

  // `link`: where the window's session stands, which the window state
  // does not hold.
  void sync(const State& window, dashboard::SessionLink link = dashboard::SessionLink::None);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The palette's keys that no widget took.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void place_overlays();
  void fit_top_bar();

  Sink sink_;
  sidebar::SidebarView* sidebar_ = nullptr;
  QHBoxLayout* crumbs_row_ = nullptr;
  QWidget* crumbs_ = nullptr;
  QHBoxLayout* actions_row_ = nullptr;
  QWidget* actions_ = nullptr;
  QWidget* launcher_ = nullptr;
  int actions_full_width_ = 0;
  bool compact_actions_ = false;
  QWidget* unsaved_bar_ = nullptr;
  QWidget* unsaved_save_ = nullptr;
  QVBoxLayout* scene_column_ = nullptr;
  QWidget* scene_widget_ = nullptr;
  Scene* scene_ = nullptr;
  install::InstallArea* install_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* toast_ = nullptr;
  QLabel* toast_text_ = nullptr;
  QLabel* toast_mark_ = nullptr;
  bool toast_failed_ = false;
  palette::PaletteOverlay* palette_ = nullptr;
  bool palette_open_ = false;
  view_kit::Region<std::vector<std::string>> crumbs_region_;
  view_kit::Region<std::tuple<bool, bool, bool, bool>> actions_region_;
  view_kit::Region<std::vector<std::string>> scene_region_;  // scene_key(), scenes.h
};

}  // namespace korvel::ui::automations_window::view
