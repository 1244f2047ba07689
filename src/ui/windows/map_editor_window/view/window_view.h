#pragma once

// A map editor window's whole view, top to bottom: the toolbar, the notice
// rows (a refused copy, what the user must hear of, the signed-out
// banner), and the three panes side by side (area list, canvas,
// inspector), with the open dialog laid over everything. Follows the
// window's state after every update without rebuilding what is typed in.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QLabel;
class QSplitter;
class QVBoxLayout;

namespace korvel::map_widget {
class MapEditorCanvas;
}

namespace korvel::ui::map_editor_window::inspector {
class InspectorPane;
}

namespace korvel::ui::map_editor_window::view {

class AreaListPane;
class ToolbarStrip;
class DialogOverlay;

// Panes never shrink below this.
inline constexpr int kPaneMinimum = 50;

// What a map editor window shows when it has no map to edit (it was
// opened for a session whose map is not there): what the window is for and
// how to get a map into it.
inline constexpr const char* kNoMapTitle = "No map to edit";
inline constexpr const char* kNoMapText =
    "The map editor edits the maps of a connected game. Connect to a server from the main window, wait for its "
    "maps to load, then open the map editor from that session.";
// What the canvas says while no map is open.
inline constexpr const char* kNoAreaText = "Pick a map in the list on the left to edit it, or make a new one with +.";
[[nodiscard]] QWidget* no_map_view();

class MapEditorView : public QWidget {
 public:
  // `model` outlives the view: the canvas draws its editor.
  MapEditorView(std::shared_ptr<Model> model, Send send, QWidget* parent = nullptr);
  void sync();

  [[nodiscard]] QSplitter* panes() const { return panes_; }
  [[nodiscard]] map_widget::MapEditorCanvas* canvas() const { return canvas_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_dividers();
  void show_panes(std::optional<std::size_t> maximized);

  std::shared_ptr<Model> model_;
  Send send_;
  ToolbarStrip* toolbar_ = nullptr;
  QVBoxLayout* notices_ = nullptr;
  QWidget* notice_rows_ = nullptr;
  QSplitter* panes_ = nullptr;
  AreaListPane* area_list_ = nullptr;
  map_widget::MapEditorCanvas* canvas_ = nullptr;
  inspector::InspectorPane* inspector_ = nullptr;
  DialogOverlay* dialog_ = nullptr;
  QLabel* no_area_ = nullptr;
  // A refused copy, the last notice, the signed-out banner.
  view_kit::Region<std::tuple<bool, std::string, bool>> notice_region_;
  // Until the user drags a divider the panes keep the window's shares.
  bool user_placed_ = false;
};

}  // namespace korvel::ui::map_editor_window::view
