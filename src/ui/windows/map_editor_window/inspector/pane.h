#pragma once

// The inspector pane: what the window's area, its rights and the canvas's
// selection call for (the area section, the room, label or shape editor,
// the multiple selection, or the view-only summary), built from the window's
// state. A rebuild happens only when the content's shape changes; otherwise
// every input is set in place, so typing keeps its focus and its cursor.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/windows/map_editor_window/model.h"

class QVBoxLayout;

namespace korvel::ui::map_editor_window::inspector {

// One line of the view-only summary.
struct SummaryLine {
  std::string text;
  int size = 12;
  bool muted = false;
  bool rule = false;  // a horizontal rule instead of a text
  friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};
[[nodiscard]] std::vector<SummaryLine> view_only_summary(const Model& model);

// "Shared by {}", naming the area's owner when it is known.
[[nodiscard]] std::string sharer_attribution(const Model& model, const map::AreaId& area);

// Narrower, the two secrecy buttons of a multiple selection no longer fit.
inline constexpr int kPaneMinimumWidth = 260;

class InspectorPane : public QWidget {
 public:
  using Send = std::function<void(map_editor_window::Message)>;
  explicit InspectorPane(Send send, QWidget* parent = nullptr);

  void show_model(const Model& model);

 private:
  Send send_;
  const Model* latest_ = nullptr;
  QVBoxLayout* holder_ = nullptr;
  QWidget* shown_ = nullptr;
  view_kit::Region<std::string> region_;
  // Each sets one widget of the shown content to the state, in place.
  std::vector<std::function<void(const Model&)>> refresh_;
};

}  // namespace korvel::ui::map_editor_window::inspector
