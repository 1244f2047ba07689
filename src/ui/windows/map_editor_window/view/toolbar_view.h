#pragma once

// The toolbar strip above the panes: tools, level, the inactive chip, the
// sync status and Undo and Redo, rebuilt when its controls change, the
// sync status alone when only it does. Narrower
// than its controls, the window scrolls the strip sideways rather than
// pressing them over each other.

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/toolbar/toolbar.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QHBoxLayout;
class QScrollArea;

namespace korvel::ui::map_editor_window::view {

class ToolbarStrip : public QWidget {
 public:
  explicit ToolbarStrip(Send send, QWidget* parent = nullptr);
  void show_model(const Model& model);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // As tall as the strip, and its scroll bar when it does not fit.
  void fit_height();

  Send send_;
  QScrollArea* scroll_ = nullptr;
  QHBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  // The strip's controls but its sync status, which has its own place.
  view_kit::Region<toolbar::Controls> region_;
  QHBoxLayout* status_holder_ = nullptr;
  QWidget* status_shown_ = nullptr;
  view_kit::Region<toolbar::SyncStatus> status_region_;
};

}  // namespace korvel::ui::map_editor_window::view
