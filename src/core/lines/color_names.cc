/*
 * Maps the colour names of scripts to ANSI indexes and style colours by exact comparison, trying
 * the eight ANSI names before the role names; an unknown name gives nothing.
 */
#include "core/lines/color_names.h"

#include <array>

namespace korvel::lines {
namespace {

// A name's position is its ANSI index, so reordering would change colours in both directions.
constexpr std::array<std::string_view, 8> kAnsiNames = {"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};

}  // namespace

std::optional<std::uint8_t> ansi_color_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kAnsiNames.size(); ++i) {
    if (kAnsiNames[i] == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// The mask keeps the index in range: 9 & 7 is 1, "red".
std::string_view ansi_color_name(std::uint8_t index) { return kAnsiNames[index & 7u]; }

std::optional<StyleColor> color_by_name(std::string_view name) {
  if (auto index = ansi_color_by_name(name)) return StyleColor::ansi(*index, true);
  if (name == "echo") return StyleColor::role_echo();
  if (name == "output") return StyleColor::role_output();
  if (name == "warn") return StyleColor::role_warn();
  if (name == "default") return StyleColor::default_foreground(false);
  return std::nullopt;
}

}  // namespace korvel::lines
