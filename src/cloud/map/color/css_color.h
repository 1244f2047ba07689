#pragma once

// The one reader of colour texts: map records, the map views and editor,
// the display preferences' palette overrides and script widgets all store
// colours as CSS text and draw them through parse_css_color.

#include <optional>
#include <string_view>

namespace korvel::map::color {

// Channels from 0 to 1. Red, green and blue are always k/255 for a whole
// k; alpha has at most two decimals, 1 for forms that carry none.
struct Rgba {
  float r = 0.0F;
  float g = 0.0F;
  float b = 0.0F;
  float a = 1.0F;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads, after trimming white space and ignoring case:
// - "#" and 3, 4, 6 or 8 hexadecimal digits (the 4- and 8-digit forms
//   carry alpha);
// - the CSS named colours and six further names (named_colors.cc);
// - rgb(), rgba(), hsl(), hsla(), hsv(), hsi(), hwb(), cmyk(), xyz(),
//   yiq(), yuv(), ycbcr() and lab(), each with exactly its number of
//   values, separated all by commas or all by white space; a value is a
//   decimal number without exponent, optionally followed by "%", and out of
//   its range rejects the text. Only rgba() and hsla() carry alpha.
// Anything else, the empty text included, gives none; it never fails
// otherwise. "transparent", "currentcolor", hue units and other CSS colour
// functions are not read.
[[nodiscard]] std::optional<Rgba> parse_css_color(std::string_view text);

}  // namespace korvel::map::color
