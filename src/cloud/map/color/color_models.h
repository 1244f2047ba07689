#pragma once

// Conversions of the colour models of the functional notations to red,
// green and blue on the scale 0 to 255 (not yet rounded or clamped: a
// value outside the sRGB gamut comes out beyond 0..255).

namespace korvel::map::color {

struct Rgb255 {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

// Hues in degrees from 0 to 360; other components from 0 to 1 unless said.
Rgb255 from_hsl(double hue, double saturation, double lightness);
Rgb255 from_hsv(double hue, double saturation, double value);
Rgb255 from_hsi(double hue, double saturation, double intensity);
// Whiteness and blackness adding up to 1 or more give a grey.
Rgb255 from_hwb(double hue, double whiteness, double blackness);
Rgb255 from_cmyk(double cyan, double magenta, double yellow, double black);
// CIE XYZ with the D65 white (X up to 0.950456, Z up to 1.088754).
Rgb255 from_xyz(double x, double y, double z);
// NTSC YIQ.
Rgb255 from_yiq(double y, double i, double q);
// BT.601 YUV.
Rgb255 from_yuv(double y, double u, double v);
// Full-range BT.601 YCbCr (JPEG's), all three from 0 to 255.
Rgb255 from_ycbcr(double y, double cb, double cr);
// CIELAB with the D65 white: L from 0 to 100, a and b around 0.
Rgb255 from_lab(double l, double a, double b);

}  // namespace korvel::map::color
