#pragma once

// The toolbar strip above the panes: tools, level, the inactive chip, the
// sync status and Undo and Redo, rebuilt when its controls change.

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/toolbar/toolbar.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QHBoxLayout;

namespace korvel::ui::map_editor_window::view {

class ToolbarStrip : public QWidget {
 public:
  explicit ToolbarStrip(Send send, QWidget* parent = nullptr);
  void show_model(const Model& model);

 private:
  Send send_;
  QWidget* shown_ = nullptr;
  view_kit::Region<toolbar::Controls> region_;
};

}  // namespace korvel::ui::map_editor_window::view
