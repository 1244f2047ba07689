#pragma once

// The Automations window's left column: the New button and its menu, the
// search box, the filter chips with their counts, the create shortcut, the
// sections of rows and the footer. Rebuilt in parts, each when what gives
// it its shape changes; the search box stays, so typing keeps its focus.

#include <array>
#include <functional>
#include <string>
#include <tuple>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/state.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvel::ui::automations_window::view {

class SidebarView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  explicit SidebarView(Sink sink, QWidget* parent = nullptr);

  void sync(const AutomationsWindow& window);

 private:
  Sink sink_;
  QWidget* menu_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* clear_ = nullptr;
  QVBoxLayout* chips_place_ = nullptr;
  QWidget* chips_ = nullptr;
  QVBoxLayout* shortcut_place_ = nullptr;
  QWidget* shortcut_ = nullptr;
  QVBoxLayout* list_place_ = nullptr;
  QWidget* list_ = nullptr;
  QLabel* server_ = nullptr;
  QLabel* errors_ = nullptr;
  view_kit::Region<std::tuple<std::uint8_t, std::array<std::size_t, 7>>> chips_region_;
  view_kit::Region<std::uint8_t> shortcut_region_;
  view_kit::Region<std::string> list_region_;
};

}  // namespace korvel::ui::automations_window::view
