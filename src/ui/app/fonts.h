#pragma once

// The fonts compiled into the program: the terminal fonts the settings
// offer, the interface font and the icon font. They come from the program's
// own resources, never from the network.

#include <span>
#include <string>
#include <string_view>
#include <vector>

class QApplication;

namespace korvel::ui::app {

struct EmbeddedFont {
  std::string_view family;  // as the settings and views name it
  std::string_view style;
  std::string_view resource;  // ":/fonts/..."
};

// The 18 fonts in the order they are registered.
[[nodiscard]] std::span<const EmbeddedFont> embedded_fonts();

// Registers every embedded font in order and checks that its family
// resolves under its name. Returns one line per problem (empty when all is
// well); a font that fails is left out and the others still register.
[[nodiscard]] std::vector<std::string> register_embedded_fonts();

inline constexpr std::string_view kDefaultFontFamily = "Geist";
inline constexpr int kDefaultFontPixelSize = 16;

// The application's default font: Geist at normal weight, stretch and
// style, 16 logical pixels, antialiased.
void apply_default_font();

}  // namespace korvel::ui::app
