#pragma once

// The widget that shows a MapView: it draws the view and turns Qt's input
// into the view's messages, which it hands to its owner. The owner applies
// them with MapView::update and drives the animations. While shown it also
// looks for a new snapshot of its area a few times a second, so an edit
// made elsewhere (a map editor window) shows when it is made, not at the
// player's next move.

#include <functional>

#include <QTimer>
#include <QWidget>

#include "map_widget/map_view.h"

namespace korvel::map_widget {

class MapViewCanvas : public QWidget {
 public:
  using Publish = std::function<void(map_view::Message)>;
  MapViewCanvas(map_view::MapView& view, Publish publish, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  [[nodiscard]] mapper::AreaPtr shown_area() const;
  void look_for_edits();

  map_view::MapView& view_;
  Publish publish_;
  map_view::MapDragState state_;
  QTimer watch_;
  // The shown area's snapshot as the last paint drew it (held, so that a
  // new one is never taken for it).
  mapper::AreaPtr painted_;
};

}  // namespace korvel::map_widget
