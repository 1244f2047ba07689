/*
 * Turns a ScriptPalette into the JSON object handed to scripts, passing each colour through
 * format_palette_color so that they share one text form.
 */
#include "core/config/script_palette.h"

#include <fmt/format.h>

#include "base/json/json_strict.h"

namespace korvel::config {

// Each channel is padded to two hex digits, so {255, 0, 10} gives "#ff000a".
std::string format_palette_color(PaletteColor c) { return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b); }

Json script_palette_to_json(const ScriptPalette& palette) {
  Json ansi = Json::array();
  for (const auto& c : palette.ansi) ansi.push_back(format_palette_color(c));
  Json out = Json::object();
  out["ansi"] = std::move(ansi);
  out["foreground"] = format_palette_color(palette.foreground);
  out["background"] = format_palette_color(palette.background);
  out["echo"] = format_palette_color(palette.echo);
  out["warn"] = format_palette_color(palette.warn);
  out["output"] = format_palette_color(palette.output);
  out["selection"] = format_palette_color(palette.selection);
  out["inputBackground"] = format_palette_color(palette.input_background);
  // No accent means no key at all, not a null.
  if (palette.accent) out["accent"] = format_palette_color(*palette.accent);
  return out;
}

}  // namespace korvel::config
