#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/json/json_fwd.h"

namespace korvel::config {

struct PaletteColor {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

// The effective terminal colours as scripts read them: the selected theme with
// its tweaks applied. Built by the display preferences.
struct ScriptPalette {
  std::array<PaletteColor, 16> ansi{};
  PaletteColor foreground;
  PaletteColor background;
  PaletteColor echo;
  PaletteColor warn;
  PaletteColor output;
  PaletteColor selection;
  PaletteColor input_background;
  std::optional<PaletteColor> accent;  // left out when the theme has none

  friend bool operator==(const ScriptPalette&, const ScriptPalette&) = default;
};

// "#rrggbb", lower-case.
std::string format_palette_color(PaletteColor c);

// The object scripts see: keys ansi, foreground, background, echo, warn,
// output, selection, inputBackground and (when present) accent, in that order.
Json script_palette_to_json(const ScriptPalette& palette);

}  // namespace korvel::config
