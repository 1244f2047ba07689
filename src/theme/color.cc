/*
 * Converts colours between RGB, HSV, bytes and hex text, and blends two colours. For channels in
 * 0..1, from_hsv() undoes to_hsv() up to float rounding, except that alpha comes back as 1.
 */
#include "theme/color.h"

#include <algorithm>
#include <cmath>

namespace korvel::theme {

Hsv to_hsv(const Color& c) {
  const float max = std::max({c.r, c.g, c.b});
  const float min = std::min({c.r, c.g, c.b});
  const float d = max - min;
  float h = 0.0F;
  if (d != 0.0F) {
    if (max == c.r) {
      // fmod keeps the sign of its first argument, so a red with more blue than green comes out
      // negative: (1, 0, 0.5) gives -0.5, then 5.5, then 330 degrees.
      float m = std::fmod((c.g - c.b) / d, 6.0F);
      if (m < 0.0F) m += 6.0F;
      h = 60.0F * m;
    } else if (max == c.g) {
      h = 60.0F * ((c.b - c.r) / d + 2.0F);
    } else {
      h = 60.0F * ((c.r - c.g) / d + 4.0F);
    }
  }
  // Black would divide by zero, so its saturation is set to 0.
  const float s = max == 0.0F ? 0.0F : d / max;
  return Hsv{h, s, max};
}

Color from_hsv(const Hsv& hsv) {
  float h = std::fmod(hsv.h, 360.0F);
  if (h < 0.0F) h += 360.0F;
  h /= 60.0F;
  const float c = hsv.s * hsv.v;
  const float x = c * (1.0F - std::fabs(std::fmod(h, 2.0F) - 1.0F));
  const float m = hsv.v - c;
  float r = 0, g = 0, b = 0;
  if (h < 1.0F) {
    r = c, g = x, b = 0;
  } else if (h < 2.0F) {
    r = x, g = c, b = 0;
  } else if (h < 3.0F) {
    r = 0, g = c, b = x;
  } else if (h < 4.0F) {
    r = 0, g = x, b = c;
  } else if (h < 5.0F) {
    r = x, g = 0, b = c;
  } else {
    r = c, g = 0, b = x;
  }
  return Color{r + m, g + m, b + m, 1.0F};
}

std::uint8_t channel_to_byte(float channel) {
  // Caught first because clamp passes NaN through and converting it to an integer is undefined.
  if (!(channel == channel)) return 0;  // NaN
  const float scaled = std::round(channel * 255.0F);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0F, 255.0F));
}

std::string to_hex(const Color& c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float ch : {c.r, c.g, c.b}) {
    const std::uint8_t byte = channel_to_byte(ch);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

Color mix(const Color& c, const Color& target, float t) {
  return Color{c.r + t * (target.r - c.r), c.g + t * (target.g - c.g), c.b + t * (target.b - c.b), c.a};
}

}  // namespace korvel::theme
