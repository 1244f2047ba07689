/*
 * Each conversion turns one model's components into unrounded red, green and blue. Most work on a
 * 0 to 1 scale and let scaled multiply by 255 at the end. from_hwb builds on from_hsl, and
 * from_lab goes through from_xyz, so a change to either base also changes the model built on it.
 * Nothing here checks its input; parse_css_color does that before and rounds after.
 */
#include "cloud/map/color/color_models.h"

#include <algorithm>
#include <cmath>

namespace korvel::map::color {
namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

Rgb255 scaled(double r, double g, double b) { return Rgb255{r * 255.0, g * 255.0, b * 255.0}; }

// sRGB's transfer function over a linear component, clamped to the gamut
// first so that no power of a negative number arises.
double srgb_encode(double linear) {
  const double c = std::clamp(linear, 0.0, 1.0);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// White's Y is 1 and so needs no constant. The xyz ranges in css_color.cc repeat these two
// numbers.
constexpr double kWhiteX = 0.950456;
constexpr double kWhiteZ = 1.088754;

}  // namespace

Rgb255 from_hsl(double hue, double saturation, double lightness) {
  const double a = saturation * std::min(lightness, 1.0 - lightness);
  auto f = [&](double n) {
    // The fmod wraps the hue, so 360 gives the same k as 0. For hue 120, saturation 1 and
    // lightness 0.5, k is 4, 0 and 8 for red, green and blue, which gives 0, 1 and 0.
    const double k = std::fmod(n + hue / 30.0, 12.0);
    return lightness - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
  };
  return scaled(f(0.0), f(8.0), f(4.0));
}

Rgb255 from_hsv(double hue, double saturation, double value) {
  auto f = [&](double n) {
    const double k = std::fmod(n + hue / 60.0, 6.0);
    return value - value * saturation * std::max(0.0, std::min({k, 4.0 - k, 1.0}));
  };
  return scaled(f(5.0), f(3.0), f(1.0));
}

// Each third of the hue circle has one primary at its lowest.
Rgb255 from_hsi(double hue, double saturation, double intensity) {
  // Without the wrap, hue 360 would be sector 3 and take the last return, giving blue instead of
  // red.
  const double h = std::fmod(hue, 360.0);
  const double sector = std::floor(h / 120.0);
  const double within = h - sector * 120.0;
  const double low = intensity * (1.0 - saturation);
  // The divisor's angle stays within 60 degrees of zero, so its cosine is at least about 0.5. Full
  // saturation and intensity at hue 0 give a lead of 3, which is 765 after scaling.
  const double lead = intensity * (1.0 + saturation * std::cos(radians(within)) / std::cos(radians(60.0 - within)));
  const double rest = 3.0 * intensity - (low + lead);
  if (sector == 0.0) return scaled(lead, rest, low);
  if (sector == 1.0) return scaled(low, lead, rest);
  return scaled(rest, low, lead);
}

Rgb255 from_hwb(double hue, double whiteness, double blackness) {
  if (whiteness + blackness >= 1.0) {
    // The sum is at least 1 here, so the division is defined: 0.6 and 0.6 give 0.5.
    const double grey = whiteness / (whiteness + blackness);
    return scaled(grey, grey, grey);
  }
  const Rgb255 pure = from_hsl(hue, 1.0, 0.5);
  const double keep = 1.0 - whiteness - blackness;
  // from_hsl answers on the 0 to 255 scale, so its channels are brought back to 0 to 1 before
  // mixing.
  auto mix = [&](double c) { return c / 255.0 * keep + whiteness; };
  return scaled(mix(pure.r), mix(pure.g), mix(pure.b));
}

Rgb255 from_cmyk(double cyan, double magenta, double yellow, double black) {
  return scaled((1.0 - cyan) * (1.0 - black), (1.0 - magenta) * (1.0 - black), (1.0 - yellow) * (1.0 - black));
}

Rgb255 from_xyz(double x, double y, double z) {
  const double r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  const double g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  const double b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
  return scaled(srgb_encode(r), srgb_encode(g), srgb_encode(b));
}

Rgb255 from_yiq(double y, double i, double q) {
  return scaled(y + 0.9563 * i + 0.6210 * q, y - 0.2721 * i - 0.6474 * q, y - 1.1070 * i + 1.7046 * q);
}

Rgb255 from_yuv(double y, double u, double v) {
  return scaled(y + 1.13983 * v, y - 0.39465 * u - 0.58060 * v, y + 2.03211 * u);
}

Rgb255 from_ycbcr(double y, double cb, double cr) {
  // Inputs are already on the byte scale, so scaled is not used. Chroma is neutral at 128.
  return Rgb255{y + 1.402 * (cr - 128.0), y - 0.344136 * (cb - 128.0) - 0.714136 * (cr - 128.0),
                y + 1.772 * (cb - 128.0)};
}

Rgb255 from_lab(double l, double a, double b) {
  constexpr double kDelta = 6.0 / 29.0;
  // The cube and the straight line meet at kDelta. L of 0 gives t = 4/29 and so exactly the line's
  // zero, black.
  auto inverse = [](double t) { return t > kDelta ? t * t * t : 3.0 * kDelta * kDelta * (t - 4.0 / 29.0); };
  const double fy = (l + 16.0) / 116.0;
  const double fx = fy + a / 500.0;
  const double fz = fy - b / 200.0;
  return from_xyz(kWhiteX * inverse(fx), inverse(fy), kWhiteZ * inverse(fz));
}

}  // namespace korvel::map::color
