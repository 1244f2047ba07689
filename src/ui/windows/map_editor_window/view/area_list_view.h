#pragma once

// The area list pane: its header with "New map" and "New folder", the
// scope toggle of a window with a server, and the list's entries in a
// scroll area. Rebuilt only when what it lists changes; a rename field
// being typed in is set in place.

#include <string>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace korvel::ui::map_editor_window::view {

class AreaListPane : public QWidget {
 public:
  explicit AreaListPane(Send send, QWidget* parent = nullptr);
  void show_model(const Model& model);

 private:
  Send send_;
  QVBoxLayout* column_ = nullptr;
  QWidget* toggle_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* shown_ = nullptr;
  QLineEdit* rename_ = nullptr;
  view_kit::Region<std::string> region_;
};

}  // namespace korvel::ui::map_editor_window::view
