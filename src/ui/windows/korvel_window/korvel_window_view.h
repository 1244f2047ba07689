#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QWidget>

#include "theme/theme.h"
#include "ui/chrome/toolbar.h"
#include "ui/view_kit/region.h"
#include "ui/windows/korvel_window/korvel_window.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvel::ui::chrome::resize_grips {
class GripFrame;
}

namespace korvel::ui::korvel_window {

class ConnectOverlay;
class PaneGridView;
class UpdateCard;

// The main window's widgets: its own title bar, resize grips along the
// edges of the borderless window, banners, and the area where the panes go.
// Rebuilt from the window state; user input becomes window messages.
class KorvelWindowView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;

  explicit KorvelWindowView(Sink sink, QWidget* parent = nullptr);

  [[nodiscard]] PaneGridView* pane_grid() const { return grid_; }

  // Brings the widgets in line with the state; cheap when nothing changed.
  // `warnings` are start-up problems the user should know of, shown in the
  // theme's colour for errors. Each pane is drawn from its session.
  void sync(const KorvelWindow& window, const sessions::OpenSessions& sessions,
            const std::vector<std::string>& warnings, const theme::Theme& look);

 private:
  QWidget* make_pane(PaneRef pane);
  void sync_panes(const KorvelWindow& window, const sessions::OpenSessions& sessions, const theme::Theme& look);

  Sink sink_;
  chrome::resize_grips::GripFrame* frame_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* title_bar_ = nullptr;
  QWidget* warnings_strip_ = nullptr;  // the warnings and their close control
  QLabel* warnings_ = nullptr;
  QPushButton* warnings_close_ = nullptr;
  PaneGridView* grid_ = nullptr;
  QWidget* empty_ = nullptr;      // shown while the window has no panes
  QWidget* email_banner_ = nullptr;
  QWidget* outdated_banner_ = nullptr;
  UpdateCard* update_card_ = nullptr;
  ConnectOverlay* connect_ = nullptr;  // while the connect dialog is open
  // The title bar is rebuilt for a change of the menu, the session buttons
  // or the window controls.
  view_kit::Region<std::tuple<bool, bool, bool>> title_bar_region_;
  view_kit::Region<std::pair<std::vector<std::string>, theme::Color>> warnings_region_;
  view_kit::Region<QString> banner_sheet_region_;
  // The session whose main pane the grid last scrolled into view.
  view_kit::Region<std::optional<session::SessionId>> revealed_session_;
};

}  // namespace korvel::ui::korvel_window
