#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "theme/color.h"
#include "ui/chrome/toolbar.h"
#include "ui/windows/korvel_window/korvel_window.h"

class QLabel;
class QVBoxLayout;

namespace korvel::ui::chrome::resize_grips {
class GripFrame;
}

namespace korvel::ui::korvel_window {

class ConnectOverlay;

// The main window's widgets: its own title bar, resize grips along the
// edges of the borderless window, banners, and the area where the panes go.
// Rebuilt from the window state; user input becomes window messages.
class KorvelWindowView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;

  explicit KorvelWindowView(Sink sink, QWidget* parent = nullptr);

  // Brings the widgets in line with the state; cheap when nothing changed.
  // `warnings` are start-up problems the user should know of, shown in
  // `danger`, the theme's colour for errors.
  void sync(const KorvelWindow& window, const std::vector<std::string>& warnings, const theme::Color& danger);

 private:
  Sink sink_;
  chrome::resize_grips::GripFrame* frame_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* title_bar_ = nullptr;
  QLabel* warnings_ = nullptr;
  QWidget* body_ = nullptr;
  ConnectOverlay* connect_ = nullptr;  // while the connect dialog is open
  std::optional<chrome::toolbar::TitleBarState> shown_;
  std::vector<std::string> shown_warnings_;
  theme::Color shown_danger_;
};

}  // namespace korvel::ui::korvel_window
