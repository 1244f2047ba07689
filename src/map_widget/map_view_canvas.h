#pragma once

// The widget that shows a MapView: it draws the view and turns Qt's input
// into the view's messages, which it hands to its owner. The owner applies
// them with MapView::update and drives the animations.

#include <functional>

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

 private:
  map_view::MapView& view_;
  Publish publish_;
  map_view::MapDragState state_;
};

}  // namespace korvel::map_widget
