#pragma once

// A colour picker's state and the messages its view sends, without the
// view's Qt widgets: the windows that keep a picker in their state include
// only this.

#include <optional>
#include <variant>

#include "theme/color.h"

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

}  // namespace korvel::ui::view_kit
