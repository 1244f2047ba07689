#pragma once

#include <functional>
#include <optional>
#include <variant>

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "theme/color.h"

class QPainter;

namespace korvel::ui::view_kit {

using theme::Color;

struct SaturationValue {
  bool committed = false;  // set on the message sent when the button is released
  float saturation = 0.0F;
  float value = 0.0F;
  friend bool operator==(const SaturationValue&, const SaturationValue&) = default;
};

struct Hue {
  bool committed = false;
  float hue = 0.0F;
  friend bool operator==(const Hue&, const Hue&) = default;
};

using ColorPickerMessage = std::variant<SaturationValue, Hue>;

// An opaque colour picked by hue (degrees 0..360), saturation and value.
// The embedding window keeps this state and feeds it the view's messages.
struct ColorPicker {
  float hue = 0.0F;
  float saturation = 0.0F;
  float value = 0.0F;

  [[nodiscard]] static ColorPicker from_color(const Color& color);
  [[nodiscard]] Color color() const;
  // Applies the message; reports the new colour only for a committed one.
  std::optional<Color> update(const ColorPickerMessage& message);
};

// "#rrggbb" of a colour, alpha dropped.
using theme::to_hex;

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
