/*
 * Picks the terminal palette named in the settings, applies the user's tweaks to a copy and
 * converts the result to bytes for scripts. script_palette() builds on effective_palette(), which
 * calls apply_tweaks() only when a tweak is set.
 */
#include "theme/palette_tweaks.h"

#include <algorithm>

#include "theme/css_color.h"

namespace korvel::theme {
namespace {

bool neutral(const config::ThemeTweaks& t) {
  return t.background == 0.0F && t.brightness == 0.0F && t.contrast == 0.0F && t.saturation == 0.0F &&
         t.overrides.empty();
}

float unit(float amount) { return std::clamp(amount, -1.0F, 1.0F); }

config::PaletteColor to_palette_color(const Color& c) {
  return config::PaletteColor{channel_to_byte(c.r), channel_to_byte(c.g), channel_to_byte(c.b)};
}

}  // namespace

TerminalPalette apply_tweaks(const TerminalPalette& palette, const config::ThemeTweaks& tweaks) {
  TerminalPalette p = palette;

  // Must come before bg is read below, since contrast stretches text away from the shifted
  // background.
  const float shift = unit(tweaks.background) * 0.35F;
  if (shift != 0.0F) {
    for (Color* c : {&p.background, &p.input_background, &p.selection}) *c = shift_lightness(*c, shift);
  }

  const float brightness = 0.25F * unit(tweaks.brightness);
  const float saturation = unit(tweaks.saturation);
  const float contrast = unit(tweaks.contrast);
  const Color bg = p.background;
  auto adjust = [&](Color& c) {
    if (brightness != 0.0F) c = shift_lightness(c, brightness);
    if (saturation != 0.0F) {
      Hsv hsv = to_hsv(c);
      // An amount of -1 removes all colour and 1 doubles the saturation; a grey stays grey, as its
      // saturation is 0.
      hsv.s = std::clamp(hsv.s * (1.0F + saturation), 0.0F, 1.0F);
      c = from_hsv(hsv);
    }
    if (contrast != 0.0F) {
      auto stretch = [&](float channel, float base) {
        // Moves a channel away from the background's: 0.8 over 0.2 at contrast 0.5 gives 0.2 + 0.6
        // x 1.5 = 1.1, limited to 1. At -1 the text takes the background colour.
        return std::clamp(base + (channel - base) * (1.0F + contrast), 0.0F, 1.0F);
      };
      c = Color{stretch(c.r, bg.r), stretch(c.g, bg.g), stretch(c.b, bg.b), c.a};
    }
  };
  for (Color& c : p.ansi) adjust(c);
  for (Color* c : {&p.foreground, &p.echo, &p.warn, &p.output}) adjust(*c);

  for (const auto& [slot, text] : tweaks.overrides) {
    Color* target = slot_ref(p, slot);
    if (target == nullptr) continue;
    // Unreadable text leaves the tweaked colour in place. A background override does not feed back
    // into contrast, which used the earlier bg.
    if (auto parsed = parse_css_color(text)) *target = *parsed;
  }
  return p;
}

TerminalPalette effective_palette(const config::Settings& settings) {
  const TerminalPalette& palette = palette_by_name(settings.theme);
  // Tweaks are keyed by the palette's own name, byte for byte.
  const auto it = settings.theme_tweaks.find(std::string(palette.name));
  // An unknown theme name has already become the first palette here, so the tweaks stored under
  // that palette's name apply.
  if (it == settings.theme_tweaks.end() || neutral(it->second)) return palette;
  return apply_tweaks(palette, it->second);
}

config::ScriptPalette script_palette(const config::Settings& settings) {
  const TerminalPalette p = effective_palette(settings);
  config::ScriptPalette out;
  for (std::size_t i = 0; i < 16; ++i) out.ansi[i] = to_palette_color(p.ansi[i]);
  out.foreground = to_palette_color(p.foreground);
  out.background = to_palette_color(p.background);
  out.echo = to_palette_color(p.echo);
  out.warn = to_palette_color(p.warn);
  out.output = to_palette_color(p.output);
  out.selection = to_palette_color(p.selection);
  out.input_background = to_palette_color(p.input_background);
  if (p.accent) out.accent = to_palette_color(*p.accent);
  return out;
}

}  // namespace korvel::theme
