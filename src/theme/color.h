#pragma once

#include <cstdint>
#include <string>

namespace korvel::theme {

// RGBA colour with float channels 0..1. Kept apart from QColor because the
// display preferences compare colours with exact float equality and QColor
// stores 16-bit channels.
struct Color {
  float r = 0.0F;
  float g = 0.0F;
  float b = 0.0F;
  float a = 1.0F;

  // Opaque colour from a 0xrrggbb literal.
  static constexpr Color from_rgb24(std::uint32_t rgb) {
    return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0F,
                 static_cast<float>((rgb >> 8) & 0xFF) / 255.0F,
                 static_cast<float>(rgb & 0xFF) / 255.0F, 1.0F};
  }
  static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float a = 1.0F) {
    return Color{static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F,
                 static_cast<float>(b) / 255.0F, a};
  }

  constexpr Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }
  constexpr Color scale_alpha(float factor) const { return Color{r, g, b, a * factor}; }

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color kTransparent{0.0F, 0.0F, 0.0F, 0.0F};
constexpr Color kWhite{1.0F, 1.0F, 1.0F, 1.0F};
constexpr Color kBlack{0.0F, 0.0F, 0.0F, 1.0F};

struct Hsv {
  float h = 0.0F;  // degrees, 0 <= h < 360
  float s = 0.0F;
  float v = 0.0F;
};

// Hue, saturation and value of the red, green and blue channels (alpha ignored).
[[nodiscard]] Hsv to_hsv(const Color& c);
// Opaque colour of a hue (any angle, wrapped), saturation and value.
[[nodiscard]] Color from_hsv(const Hsv& hsv);

// Channel 0..1 as a byte: x 255, rounded half away from zero, limited to 0..255.
[[nodiscard]] std::uint8_t channel_to_byte(float channel);
// "#rrggbb" in lower case; alpha dropped.
[[nodiscard]] std::string to_hex(const Color& c);

// c + t x (target - c) on red, green and blue; alpha of c.
[[nodiscard]] Color mix(const Color& c, const Color& target, float t);

}  // namespace korvel::theme
