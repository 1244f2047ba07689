#pragma once

// The main window's pane grid on screen: nested splitters built from the
// window's grid, and a drop overlay of our own that shows where a dragged
// pane would land. Splitters are rebuilt only when the grid was rebuilt (its
// handles changed); a user's drag of a divider is reported as PaneResized and
// moves nothing else. Each pane keeps its own minimum width (a readable
// terminal); when the panes of all sessions need more than the window has,
// the grid scrolls rather than squeeze a terminal.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QWidget>

#include "ui/windows/korvel_window/korvel_window.h"

class QScrollArea;
class QSplitter;

namespace korvel::ui::korvel_window {

class DropOverlay;

class PaneGridView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  // Makes the widget that shows one pane; the grid keeps it while the pane
  // stays in the grid, across rebuilds.
  using PaneFactory = std::function<QWidget*(PaneRef)>;
  // The grid area's size in logical pixels, whenever it changes.
  using SizeSink = std::function<void(window::Size)>;

  PaneGridView(Sink sink, PaneFactory factory, SizeSink size_sink, QWidget* parent = nullptr);
  ~PaneGridView() override;

  void sync(const std::optional<PaneGrid>& grid);

  // A press on a pane's drag handle (its title bar): the pane is picked and
  // follows the mouse until the button is released.
  void begin_drag(PaneHandle pane);

  // Where a drop at `point` (grid coordinates) would land; none outside.
  [[nodiscard]] std::optional<GridDropTarget> drop_target_at(QPoint point) const;
  // The widget showing a pane, if the grid shows it.
  [[nodiscard]] QWidget* pane_widget(PaneRef pane) const;
  // Scrolls the pane into view once the grid has laid it out.
  void reveal(PaneRef pane);
  // The pane's handle in the grid on show.
  [[nodiscard]] std::optional<PaneHandle> handle_of(PaneRef pane) const;

  // A left press anywhere inside a pane, its controls included, makes the
  // pane's session the window's active one (PaneClicked).
  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DropOverlay;
  QWidget* build(const layout::GridTree& tree);
  void finish_drag(QPoint point, bool released_inside);
  void scroll_to_revealed();

  Sink sink_;
  PaneFactory factory_;
  SizeSink size_sink_;
  QWidget* root_ = nullptr;
  QScrollArea* scroller_ = nullptr;
  QWidget* content_ = nullptr;  // the scrolled widget that holds root_
  DropOverlay* overlay_ = nullptr;
  std::vector<std::pair<PaneHandle, PaneRef>> shown_;
  std::map<PaneRef, QWidget*> panes_;
  std::map<PaneHandle, QWidget*> cells_;  // each pane handle's cell in the current splitters
  std::optional<PaneHandle> dragging_;
  std::optional<PaneRef> revealed_;
  // A press travels up through the widgets that ignore it; it is one click.
  quint64 last_press_time_ = 0;
  QPointF last_press_at_;
};

}  // namespace korvel::ui::korvel_window
