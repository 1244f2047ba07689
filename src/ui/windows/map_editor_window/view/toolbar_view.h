#pragma once

// The toolbar strip above the panes: tools, level, the inactive chip, the
// sync status and Undo and Redo, rebuilt when its controls change; the
// sync status, or Undo and Redo, alone when only they do. Narrower
// than its controls, the window scrolls the strip sideways rather than
// pressing them over each other.

#include <utility>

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

  // Where the strip holds the parts that change more often than it does.
  struct Places {
    QHBoxLayout* status = nullptr;
    QHBoxLayout* history = nullptr;
  };

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // As tall as the strip, and its scroll bar when it does not fit.
  void fit_height();

  Send send_;
  QScrollArea* scroll_ = nullptr;
  QHBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  // The strip's controls but its sync status and whether Undo and Redo
  // can be pressed: those have places of their own.
  view_kit::Region<toolbar::Controls> region_;
  Places places_;
  QWidget* status_shown_ = nullptr;
  view_kit::Region<toolbar::SyncStatus> status_region_;
  QWidget* history_shown_ = nullptr;
  view_kit::Region<std::pair<bool, bool>> history_region_;
};

}  // namespace korvel::ui::map_editor_window::view
