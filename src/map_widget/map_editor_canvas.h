#pragma once

// The widget that shows a MapEditor: it draws the editor with the theme's
// highlight colour, turns Qt's input into the editor's messages for its
// owner and sets the mouse cursor the editor asks for.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "map_widget/layer_cache.h"
#include "map_widget/map_editor.h"

namespace korvel::map_widget {

class MapEditorCanvas : public QWidget {
 public:
  using Publish = std::function<void(map_editor::Message)>;
  MapEditorCanvas(map_editor::MapEditor& editor, theme::Color highlight, Publish publish, QWidget* parent = nullptr);

  const map_editor::EditorCanvasState& state() const { return state_; }

  // Follows the editor after its owner changed it: a paint only when it now
  // draws otherwise than the canvas was last painted, so that typing a
  // room's title copies no tile to the screen.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  map_editor::MapEditor& editor_;
  theme::Color highlight_;
  Publish publish_;
  map_editor::EditorCanvasState state_;
  std::optional<Vec2> cursor_;
  // What the last paint showed of the editor, or what draws alike with it.
  std::optional<map_editor::Shown> painted_;
  // The still picture in tiles, kept between frames, with the selection's
  // outlines drawn over a copy of them.
  LayerCache layers_;

  // Wheel notches that come faster than frames are drawn join into one
  // zoom: while a published zoom is not yet painted, the next notches are
  // held and go out together after the paint, as one zoom to where each
  // step in turn would have led, so a fast wheel costs a frame per paint,
  // not per notch.
  bool take_zoom(const CanvasInput& input);
  void release_zoom();
  void zoomed(const map_editor::Message& message);
  struct HeldNotch {
    float notches = 0.0F;
    std::optional<Vec2> cursor;
    Rect bounds;
  };
  std::optional<float> unpainted_scale_;
  std::chrono::steady_clock::time_point published_at_;
  std::vector<HeldNotch> held_zoom_;
  bool release_posted_ = false;
};

}  // namespace korvel::map_widget
