#pragma once

// The structured manifest editor of an own package: the version,
// description and entry inputs, the tab row and the open tab, and the
// footer with the unsaved-changes marker, "Cancel" and "Save manifest".
// The open tab is built again only when its shape changes; everything else
// follows the draft in place, so typing keeps its focus and cursor.

#include <array>
#include <cstdint>
#include <string>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/own_package/manifest_parts_view.h"
#include "ui/windows/automations_window/view/scenes.h"

class QLineEdit;

namespace korvel::ui::automations_window::view {
class ErrorBar;
}  // namespace korvel::ui::automations_window::view

namespace korvel::ui::automations_window::own_package {


class ManifestEditor : public QWidget {
 public:
  explicit ManifestEditor(view::Sink sink, QWidget* parent = nullptr);

  // Shows the window's draft, its open tab and whether it is saved; does
  // nothing without a draft.
  void sync(const State& window);

 private:
  QWidget* build_tab(std::uint8_t tab, const ManifestDraft& draft,
                     const std::vector<std::string>& candidates);

  view::Sink sink_;
  SendEdit send_;
  view::ErrorBar* error_ = nullptr;
  QLineEdit* version_ = nullptr;
  QLabel* version_warning_ = nullptr;
  QLineEdit* description_ = nullptr;
  QLineEdit* entry_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  std::array<TabButton, 5> tabs_{};
  QWidget* unsaved_ = nullptr;
  QPushButton* save_ = nullptr;
  view_kit::Region<std::string> region_;
  Refreshers refresh_;
};

// The packages the Settings tab offers to add as dependencies.
std::vector<std::string> offered_dependencies(const State& window);

}  // namespace korvel::ui::automations_window::own_package
