#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/lines/styled_line.h"
#include "theme/color.h"

namespace korvel::theme {

// The colours in which terminal text is drawn.
struct TerminalPalette {
  // Display name, also the key of the palette's theme tweaks. Points at
  // static storage: palettes are only ever built from the built-in table.
  std::string_view name;
  std::array<Color, 16> ansi{};
  Color foreground;
  Color background;
  Color echo;
  Color warn;
  Color output;
  Color selection;
  Color input_background;
  std::optional<Color> accent;
  bool app_theme = false;

  // The drawable colour of a style colour of a line's run. RGB colours are
  // mapped into the palette's range (byte 0 is the background, 255 the
  // bright primary), so they read under light and dark palettes alike.
  [[nodiscard]] Color resolve(lines::StyleColor color) const;

  friend bool operator==(const TerminalPalette&, const TerminalPalette&) = default;
};

namespace palettes {
// Every built-in palette; the first is the default.
[[nodiscard]] std::span<const TerminalPalette> all();
[[nodiscard]] const TerminalPalette& korvel();
}  // namespace palettes

// The first built-in palette whose name equals `name` byte for byte, ignoring
// the case of ASCII letters; the default palette when none does.
[[nodiscard]] const TerminalPalette& palette_by_name(std::string_view name);

// Value shifted by `delta` (limited to 0..1), hue and saturation kept; opaque.
[[nodiscard]] Color shift_lightness(const Color& c, float delta);

// The 23 slot names: "ansi0".."ansi15", then the seven named colours.
[[nodiscard]] std::span<const std::string_view> slot_names();
[[nodiscard]] std::optional<Color> slot_color(const TerminalPalette& palette, std::string_view slot);
// The slot's colour cell, or null for a text that is not a slot name.
[[nodiscard]] Color* slot_ref(TerminalPalette& palette, std::string_view slot);

}  // namespace korvel::theme
