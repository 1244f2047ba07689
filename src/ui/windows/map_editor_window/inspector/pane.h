#pragma once

// The inspector pane: what the window's area, its rights and the canvas's
// selection call for (the area section, the room, label or shape editor,
// the multiple selection, or the view-only summary), built from the window's
// state. A rebuild happens only when the content's shape changes; otherwise
// every input is set in place, so typing keeps its focus and its cursor.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <QWidget>

#include "ui/view_kit/refreshers.h"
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

// What gives the editable content its shape; a change rebuilds it. The
// area's own part (name, room count, level, whether active, provenance, its
// copies and whether each is active) only while nothing is selected. A
// selection of many is told apart by its generation: listing it would cost
// every view update what is selected (tens of thousands).
using AreaShape = std::tuple<std::string, std::size_t, std::int32_t, bool, std::string,
                             std::vector<std::pair<map::AreaId, bool>>>;
using SelectionShape = std::variant<std::monostate, map_widget::MapEntity, std::uint64_t>;
// Secret marks offered, the open picker, the selection, each exit (its id
// and whether it leads into an unshared map), the names of the room's and
// the area's properties, the room's and the area's tags, the area's part.
using ContentKey = std::tuple<bool, std::optional<ColorField>, SelectionShape, std::vector<std::pair<Uuid, bool>>,
                              std::vector<std::string>, std::vector<std::string>, std::vector<std::string>,
                              std::vector<std::string>, std::optional<AreaShape>>;
// No area, a view-only summary, or the editable content.
using PaneKey = std::variant<std::monostate, std::vector<SummaryLine>, ContentKey>;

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
  // What the shown content is about: the focus follows a control into new
  // content only when it is about the same kind of thing.
  enum class ContentKind { Other, Area, Room, Label, Shape, Several };
  ContentKind shown_kind_ = ContentKind::Other;
  // Content with no controls to follow is coming: the pane takes the focus
  // from the old content.
  void hold_focus();
  view_kit::Region<PaneKey> region_;
  // Each sets one widget of the shown content to the state, in place.
  view_kit::Refreshers<Model> refresh_;
};

}  // namespace korvel::ui::map_editor_window::inspector
