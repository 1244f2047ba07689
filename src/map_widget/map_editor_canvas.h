#pragma once

// The widget that shows a MapEditor: it draws the editor with the theme's
// highlight colour, turns Qt's input into the editor's messages for its
// owner and sets the mouse cursor the editor asks for.

#include <functional>
#include <optional>

#include <QWidget>

#include "map_widget/layer_cache.h"
#include "map_widget/map_editor.h"

namespace korvel::map_widget {

class MapEditorCanvas : public QWidget {
 public:
  using Publish = std::function<void(map_editor::Message)>;
  MapEditorCanvas(map_editor::MapEditor& editor, theme::Color highlight, Publish publish, QWidget* parent = nullptr);

  const map_editor::EditorCanvasState& state() const { return state_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  map_editor::MapEditor& editor_;
  theme::Color highlight_;
  Publish publish_;
  map_editor::EditorCanvasState state_;
  std::optional<Vec2> cursor_;
  // The still picture in tiles, kept between frames.
  LayerCache layers_;
};

}  // namespace korvel::map_widget
