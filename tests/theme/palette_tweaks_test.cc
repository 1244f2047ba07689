/*
 * Checks how a user's tweaks change a terminal palette: shifts of background and brightness,
 * contrast, saturation and per-slot overrides. Most tests apply one amount to a built-in palette
 * and compare the result with the untouched base, including the colours that must not move. The
 * last two start from settings instead and check which tweaks take effect and what scripts are
 * given.
 */
#include "theme/palette_tweaks.h"

#include <gtest/gtest.h>

namespace korvel::theme {
namespace {

// The four amounts are positional, and 0 leaves that property alone.
config::ThemeTweaks tweaks(float background, float brightness, float contrast, float saturation,
                           std::map<std::string, std::string> overrides = {}) {
  return config::ThemeTweaks{background, brightness, contrast, saturation, std::move(overrides)};
}

TEST(PaletteTweaksTest, BackgroundShiftMovesOnlyTheBackgroundColours) {
  const TerminalPalette& base = palettes::korvel();
  const TerminalPalette p = apply_tweaks(base, tweaks(0.5F, 0, 0, 0));
  for (auto [before, after] : {std::pair{base.background, p.background}, std::pair{base.selection, p.selection},
                               std::pair{base.input_background, p.input_background}}) {
    // An amount of 0.5 raises the HSV value by 0.175, that is 0.35 * 0.5. The comparison is a near
    // one because the value is recomputed from the shifted colour.
    EXPECT_NEAR(to_hsv(after).v, to_hsv(before).v + 0.175F, 1e-6);
  }
  EXPECT_EQ(p.ansi, base.ansi);
  EXPECT_EQ(p.foreground, base.foreground);
}

TEST(PaletteTweaksTest, AmountsAreLimitedToPlusMinusOne) {
  const TerminalPalette& base = palettes::korvel();
  const TerminalPalette p = apply_tweaks(base, tweaks(0, -2.0F, 0, 0));
  // -2 must give exactly the palette of -1, whose brightness step is -0.25.
  EXPECT_EQ(p, apply_tweaks(base, tweaks(0, -1.0F, 0, 0)));
  EXPECT_NEAR(to_hsv(p.foreground).v, to_hsv(base.foreground).v - 0.25F, 1e-6);
  EXPECT_EQ(p.background, base.background);
}

TEST(PaletteTweaksTest, ContrastStretchesFromTheShiftedBackground) {
  const TerminalPalette& base = palette_by_name("Nord");
  const TerminalPalette doubled = apply_tweaks(base, tweaks(0.2F, 0, 1.0F, 0));
  // The stretch starts from the background after its shift, so the expected numbers use the
  // tweaked palette's background with the base's foreground. Contrast 1 doubles each channel's
  // distance from it, and the result is clamped to 0 to 1.
  const Color bg = doubled.background;
  const Color fg = base.foreground;
  EXPECT_FLOAT_EQ(doubled.foreground.r, std::clamp(bg.r + (fg.r - bg.r) * 2.0F, 0.0F, 1.0F));
  EXPECT_FLOAT_EQ(doubled.foreground.b, std::clamp(bg.b + (fg.b - bg.b) * 2.0F, 0.0F, 1.0F));

  // Contrast -1 shrinks that distance to nothing, so text colours fall onto the background.
  const TerminalPalette flat = apply_tweaks(base, tweaks(0, 0, -1.0F, 0));
  for (const Color& c : flat.ansi) EXPECT_EQ(c, flat.background);
  EXPECT_EQ(flat.warn, flat.background);
  EXPECT_EQ(flat.selection, base.selection) << "selection is not a text colour";
}

TEST(PaletteTweaksTest, SaturationLeavesGreysGrey) {
  TerminalPalette base = palettes::korvel();
  const TerminalPalette p = apply_tweaks(base, tweaks(0, 0, 0, 1.0F));
  for (std::size_t i : {0U, 7U, 8U, 15U}) {  // the greys of the default palette
    EXPECT_EQ(to_hsv(p.ansi[i]).s, 0.0F);
    EXPECT_EQ(to_hex(p.ansi[i]), to_hex(base.ansi[i]));
  }
  // Slot 1 is a red, aa0000 in the base, and saturation -1 must take all its colour away.
  EXPECT_EQ(to_hsv(apply_tweaks(base, tweaks(0, 0, 0, -1.0F)).ansi[1]).s, 0.0F);
}

TEST(PaletteTweaksTest, OverridesWinAndUnknownSlotsAreIgnored) {
  const TerminalPalette& base = palettes::korvel();
  // The override of input_background replaces the shifted colour. "Foreground" is no slot because
  // of its capital, and echo's text does not parse, so both keep the base colour. In ansi3 the 80
  // becomes alpha 0.5.
  const TerminalPalette p = apply_tweaks(
      base, tweaks(0.3F, 0, 0, 0,
                   {{"input_background", "rgb(255, 0, 0)"}, {"Foreground", "blue"}, {"echo", "not a colour"},
                    {"ansi3", "#00ff0080"}}));
  EXPECT_EQ(p.input_background, (Color{1.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(p.foreground, base.foreground);
  EXPECT_EQ(p.echo, base.echo);
  EXPECT_EQ(p.ansi[3], (Color{0.0F, 1.0F, 0.0F, 0.5F}));
  EXPECT_EQ(p.name, base.name);
  EXPECT_EQ(p.accent, base.accent);
}

TEST(PaletteTweaksTest, EffectivePaletteUsesOnlyItsOwnNonNeutralTweaks) {
  config::Settings settings;
  settings.theme = "solarized dark";
  const TerminalPalette& solarized = palette_by_name("Solarized Dark");
  // The theme setting finds its palette in any case, but tweaks count only under the palette's own
  // spelling, so this entry changes nothing.
  settings.theme_tweaks["solarized dark"] = tweaks(0.5F, 0, 0, 0);
  EXPECT_EQ(effective_palette(settings), solarized);
  settings.theme_tweaks["Solarized Dark"] = tweaks(0, 0, 0, 0);
  EXPECT_EQ(effective_palette(settings), solarized);
  settings.theme_tweaks["Solarized Dark"] = tweaks(0, 0.4F, 0, 0);
  EXPECT_NE(effective_palette(settings).foreground, solarized.foreground);
}

TEST(PaletteTweaksTest, ScriptPaletteOfTheDefaults) {
  const config::ScriptPalette p = script_palette(config::Settings{});
  EXPECT_EQ(p.ansi[0], (config::PaletteColor{0, 0, 0}));
  EXPECT_EQ(p.background, (config::PaletteColor{0x0f, 0x0f, 0x0e}));
  EXPECT_EQ(p.input_background, (config::PaletteColor{0x07, 0x07, 0x06}));
  EXPECT_FALSE(p.accent.has_value());
  config::Settings nord;
  nord.theme = "Nord";
  EXPECT_EQ(script_palette(nord).accent, (config::PaletteColor{0x88, 0xc0, 0xd0}));
}

}  // namespace
}  // namespace korvel::theme
