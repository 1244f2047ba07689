#pragma once

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "theme/color.h"

namespace korvel::theme {

struct ColorStop {
  float offset = 0.0F;  // 0..1
  Color color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

// Linear gradient: angle in radians, at most 8 stops.
struct Gradient {
  float angle = 0.0F;
  std::vector<ColorStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

using Background = std::variant<Color, Gradient>;

// Radii in the order top-left, top-right, bottom-right, bottom-left.
using Radius = std::array<float, 4>;
constexpr Radius uniform_radius(float r) { return {r, r, r, r}; }

struct Border {
  Color color = kTransparent;
  float width = 0.0F;
  Radius radius{};
  friend bool operator==(const Border&, const Border&) = default;
};

struct Shadow {
  Color color = kTransparent;
  float offset_x = 0.0F;
  float offset_y = 0.0F;
  float blur_radius = 0.0F;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// A prebuilt button look.
struct ButtonStyles {
  Background active;
  Background hovered;
  Background pressed;
  Color border_color;
  Radius border_radius{};
  float border_width = 0.0F;
  Color text_color;
};

// The one visual theme of the program's windows.
struct Theme {
  std::string name;
  ButtonStyles primary;
  ButtonStyles secondary;
  Background modal_background;
  Background toast_background;
  Border modal_border;
  Border toast_border;
  Shadow toast_shadow;
  Color background;
  Color surface;
  Color accent;
  Color border;
  Color divider;
  Color overlay;
  Color input_background;
  Color input_text;
  Color highlight;
  Color text;
  Color success;
  Color danger;
};

// The "Korvel" theme; a fresh value on every call.
[[nodiscard]] Theme korvel();

// Background with every colour's alpha multiplied by `factor`.
[[nodiscard]] Background scale_alpha(const Background& background, float factor);

}  // namespace korvel::theme
