#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "theme/color.h"
#include "ui/view_kit/color_picker_state.h"

class QPainter;

namespace korvel::ui::view_kit {

// A filled circle of radius 5 with a white 1.5-pixel outline.
void cursor_ring(QPainter& painter, QPointF centre, const Color& color);

// Mouse handling shared by both canvases, kept free of widgets so that it
// can be driven directly: a press inside starts a drag, moves and the release
// report positions clamped to the canvas.
class CanvasDrag {
 public:
  enum class Kind { SaturationValueField, HueStrip };
  explicit CanvasDrag(Kind kind) : kind_(kind) {}

  std::optional<ColorPickerMessage> press(QPointF p, QSizeF size);
  std::optional<ColorPickerMessage> move(QPointF p, QSizeF size) const;
  // A release without a cursor position commits the canvas centre.
  std::optional<ColorPickerMessage> release(std::optional<QPointF> p, QSizeF size);
  [[nodiscard]] bool dragging() const { return dragging_; }

 private:
  [[nodiscard]] ColorPickerMessage message_at(QPointF p, QSizeF size, bool committed) const;

  Kind kind_;
  bool dragging_ = false;
};

// The picker's view: the saturation/value field (140 pixels high) above the
// hue strip (14 pixels high), 6 pixels apart.
class ColorPickerView : public QWidget {
 public:
  using Handler = std::function<void(const ColorPickerMessage&)>;
  explicit ColorPickerView(QWidget* parent = nullptr);

  void set_picker(const ColorPicker& picker);
  void set_on_message(Handler handler) { on_message_ = std::move(handler); }
  [[nodiscard]] QWidget* field() const { return field_; }
  [[nodiscard]] QWidget* strip() const { return strip_; }

 private:
  QWidget* field_;
  QWidget* strip_;
  ColorPicker picker_;
  Handler on_message_;

  friend class PickerCanvas;
};

}  // namespace korvel::ui::view_kit
