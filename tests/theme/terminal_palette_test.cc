/*
 * Checks the built-in terminal palettes against a table of expected colours, then the ways colours
 * are reached: palettes by name, slots by name, and style colours resolved through a palette.
 * Lookups that find nothing have set outcomes too: an unknown palette name gives the default
 * palette, while an unknown slot name gives no colour. The resolve tests cover the special cases
 * for black and for bold text.
 */
#include "theme/terminal_palette.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace korvel::theme {
namespace {

// One expected palette, with colours as hex words without "#". Rows must stand in the order of
// palettes::all(), because the test compares them by index as well as by name.
struct PaletteRow {
  const char* name;
  const char* named;  // foreground background echo warn output selection input_background
  // Empty for a palette that has no accent.
  const char* accent;
  // Sixteen words in slot order: 0 to 7 are the normal colours and 8 to 15 their bright forms.
  const char* ansi;
  bool app_theme;
};

// The published values of each built-in palette.
const PaletteRow kRows[] = {
    {"Korvel", "cccccc 0f0f0e c0ffff ffc055 ffffc0 3c3c3c 070706", "", "000000 aa0000 00aa00 aaaa00 0000aa aa00aa 00aaaa cccccc 555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff", false},
    {"Solarized Dark", "839496 002b36 93a1a1 cb4b16 eee8d5 073642 00212b", "268bd2", "073642 dc322f 859900 b58900 268bd2 d33682 2aa198 eee8d5 002b36 cb4b16 586e75 657b83 839496 6c71c4 93a1a1 fdf6e3", true},
    {"Gruvbox Dark", "ebdbb2 282828 8ec07c fabd2f ebdbb2 3c3836 1d2021", "83a598", "282828 cc241d 98971a d79921 458588 b16286 689d6a a89984 928374 fb4934 b8bb26 fabd2f 83a598 d3869b 8ec07c ebdbb2", true},
    {"Dracula", "f8f8f2 282a36 8be9fd ffb86c f1fa8c 44475a 1e1f29", "bd93f9", "21222c ff5555 50fa7b f1fa8c bd93f9 ff79c6 8be9fd f8f8f2 6272a4 ff6e6e 69ff94 ffffa5 d6acff ff92df a4ffff ffffff", true},
    {"Gruvbox Light", "3c3836 fbf1c7 427b58 af3a03 b57614 ebdbb2 f2e5bc", "076678", "fbf1c7 cc241d 98971a d79921 458588 b16286 689d6a 7c6f64 928374 9d0006 79740e b57614 076678 8f3f71 427b58 3c3836", true},
    {"Solarized Light", "657b83 fdf6e3 2aa198 cb4b16 586e75 eee8d5 f4ecd8", "268bd2", "073642 dc322f 859900 b58900 268bd2 d33682 2aa198 eee8d5 002b36 cb4b16 586e75 657b83 839496 6c71c4 93a1a1 fdf6e3", true},
    {"Rosé Pine", "e0def4 191724 9ccfd8 f6c177 e0def4 403d52 1f1d2e", "ebbcba", "26233a eb6f92 31748f f6c177 9ccfd8 c4a7e7 ebbcba e0def4 6e6a86 eb6f92 31748f f6c177 9ccfd8 c4a7e7 ebbcba e0def4", true},
    {"Rosé Pine Moon", "e0def4 232136 9ccfd8 f6c177 e0def4 44415a 2a273f", "ea9a97", "393552 eb6f92 3e8fb0 f6c177 9ccfd8 c4a7e7 ea9a97 e0def4 6e6a86 eb6f92 3e8fb0 f6c177 9ccfd8 c4a7e7 ea9a97 e0def4", true},
    {"Rosé Pine Dawn", "575279 faf4ed 56949f ea9d34 575279 dfdad9 f2e9e1", "d7827e", "f2e9e1 b4637a 286983 ea9d34 56949f 907aa9 d7827e 575279 9893a5 b4637a 286983 ea9d34 56949f 907aa9 d7827e 575279", true},
    {"Catppuccin Mocha", "cdd6f4 1e1e2e 89dceb fab387 f9e2af 585b70 181825", "cba6f7", "45475a f38ba8 a6e3a1 f9e2af 89b4fa f5c2e7 94e2d5 bac2de 585b70 f38ba8 a6e3a1 f9e2af 89b4fa f5c2e7 94e2d5 a6adc8", true},
    {"Catppuccin Macchiato", "cad3f5 24273a 91d7e3 f5a97f eed49f 5b6078 1e2030", "c6a0f6", "494d64 ed8796 a6da95 eed49f 8aadf4 f5bde6 8bd5ca b8c0e0 5b6078 ed8796 a6da95 eed49f 8aadf4 f5bde6 8bd5ca a5adcb", true},
    {"Catppuccin Frappé", "c6d0f5 303446 99d1db ef9f76 e5c890 626880 292c3c", "ca9ee6", "51576d e78284 a6d189 e5c890 8caaee f4b8e4 81c8be b5bfe2 626880 e78284 a6d189 e5c890 8caaee f4b8e4 81c8be a5adce", true},
    {"Catppuccin Latte", "4c4f69 eff1f5 04a5e5 fe640b df8e1d acb0be e6e9ef", "8839ef", "5c5f77 d20f39 40a02b df8e1d 1e66f5 ea76cb 179299 acb0be 6c6f85 d20f39 40a02b df8e1d 1e66f5 ea76cb 179299 bcc0cc", true},
    {"Tokyo Night", "c0caf5 1a1b26 7dcfff ff9e64 e0af68 283457 16161e", "7aa2f7", "15161e f7768e 9ece6a e0af68 7aa2f7 bb9af7 7dcfff a9b1d6 414868 f7768e 9ece6a e0af68 7aa2f7 9d7cd8 7dcfff c0caf5", true},
    {"Tokyo Night Storm", "c0caf5 24283b 7dcfff ff9e64 e0af68 2e3c64 1f2335", "7aa2f7", "1d202f f7768e 9ece6a e0af68 7aa2f7 bb9af7 7dcfff a9b1d6 414868 f7768e 9ece6a e0af68 7aa2f7 9d7cd8 7dcfff c0caf5", true},
    {"Tokyo Night Day", "3760bf e1e2e7 007197 b15c00 8c6c3e b7c1e3 c4c8da", "2e7de9", "b4b5b9 f52a65 587539 8c6c3e 2e7de9 9854f1 007197 6172b0 a1a6c5 f52a65 587539 8c6c3e 2e7de9 7847bd 007197 3760bf", true},
    {"Nord", "d8dee9 2e3440 8fbcbb d08770 eceff4 434c5e 3b4252", "88c0d0", "3b4252 bf616a a3be8c ebcb8b 81a1c1 b48ead 88c0d0 e5e9f0 4c566a bf616a a3be8c ebcb8b 81a1c1 b48ead 8fbcbb eceff4", true},
    {"Monokai", "fdfff1 272822 66d9ef fd971f e6db74 57584f 1d1e19", "f92672", "272822 f92672 a6e22e e6db74 fd971f ae81ff 66d9ef fdfff1 6e7066 f92672 a6e22e e6db74 fd971f ae81ff 66d9ef fdfff1", true},
    {"Matcha", "ccd7d4 222b2e 6ddac4 f27835 ecd29a 2eb398 1b2224", "2eb398", "1b2224 fc4138 2eb398 ddb86f 3498db ad7fa8 6ddac4 abb9b6 303b3e f0544c 35c5a8 ecd29a 5dade2 c9a4c9 8fe7d6 ccd7d4", true},
    {"Modus Vivendi", "ffffff 000000 00d3d0 fec43f efef00 5a5a5a 1e1e1e", "2fafff", "000000 ff5f59 44bc44 d0bc00 2fafff feacd0 00d3d0 ffffff 1e1e1e ff5f5f 44df44 efef00 338fff ff66ff 00eff0 989898", true},
    {"Modus Operandi", "000000 ffffff 005e8b 884900 000000 c2bcb5 f2f2f2", "0031a9", "ffffff a60000 006800 6f5500 0031a9 721045 005e8b 000000 f2f2f2 d00000 008900 808000 0000ff dd22dd 008899 595959", true},
    {"Apprentice", "bcbcbc 262626 5fafaf ff8700 ffffaf 444444 1c1c1c", "5f87af", "1c1c1c af5f5f 5f875f 87875f 5f87af 5f5f87 5f8787 6c6c6c 444444 ff8700 87af87 ffffaf 87afd7 8787af 5fafaf ffffff", true},
    {"Tomorrow", "4d4d4c ffffff 3e999f f5871f 4d4d4c d6d6d6 efefef", "4271ae", "000000 c82829 718c00 eab700 4271ae 8959a8 3e999f bfbfbf 000000 c82829 718c00 eab700 4271ae 8959a8 3e999f ffffff", true},
    {"Tomorrow Night", "c5c8c6 1d1f21 8abeb7 de935f f0c674 373b41 282a2e", "81a2be", "000000 cc6666 b5bd68 f0c674 81a2be b294bb 8abeb7 ffffff 4c4c4c cc6666 b5bd68 f0c674 81a2be b294bb 8abeb7 ffffff", true},
    {"Tomorrow Night Eighties", "cccccc 2d2d2d 66cccc f99157 ffcc66 515151 393939", "6699cc", "000000 f2777a 99cc99 ffcc66 6699cc cc99cc 66cccc ffffff 595959 f2777a 99cc99 ffcc66 6699cc cc99cc 66cccc ffffff", true},
    {"Tomorrow Night Blue", "ffffff 002451 99ffff ffc58f ffeead 003f8e 00346e", "bbdaff", "000000 ff9da4 d1f1a9 ffeead bbdaff ebbbff 99ffff ffffff 4c4c4c ff9da4 d1f1a9 ffeead bbdaff ebbbff 99ffff ffffff", true},
    {"Tomorrow Night Bright", "eaeaea 000000 70c0b1 e78c45 e7c547 424242 2a2a2a", "7aa6da", "000000 d54e53 b9ca4a e7c547 7aa6da c397d8 70c0b1 ffffff 404040 d54e53 b9ca4a e7c547 7aa6da c397d8 70c0b1 ffffff", true},
};

// Splits at white space and puts "#" before each word, so the results compare directly with what
// to_hex returns: "aa0000 00aa00" gives "#aa0000" and "#00aa00".
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back("#" + w);
  return out;
}

TEST(TerminalPaletteTest, EveryBuiltInPaletteHasItsPublishedColours) {
  // An ASSERT, since the loop indexes palettes::all() by row number.
  ASSERT_EQ(palettes::all().size(), std::size(kRows));
  // The default palette must be the first entry itself, not an equal copy, so addresses are
  // compared.
  EXPECT_EQ(&palettes::korvel(), &palettes::all()[0]);
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const PaletteRow& row = kRows[i];
    SCOPED_TRACE(row.name);
    const TerminalPalette& p = palette_by_name(row.name);
    // Looking a palette up by name must return the built-in object at the same index, which also
    // fixes the order of the list.
    EXPECT_EQ(&p, &palettes::all()[i]);
    EXPECT_EQ(p.name, row.name);
    const auto named = words(row.named);
    // The same order as the words of the row's `named` column; a slot moved here must be moved in
    // all the rows.
    const Color colours[] = {p.foreground, p.background, p.echo, p.warn, p.output, p.selection, p.input_background};
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(to_hex(colours[k]), named[k]) << k;
    const auto ansi = words(row.ansi);
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(to_hex(p.ansi[k]), ansi[k]) << k;
    // A palette without an accent gives a bare "#", which equals "#" followed by the row's empty
    // text. A missing accent and a wrong one are thus caught by one comparison.
    EXPECT_EQ(p.accent ? to_hex(*p.accent) : "#", std::string("#") + row.accent);
    EXPECT_EQ(p.app_theme, row.app_theme);
    // to_hex does not show alpha, so the comparisons above would miss a translucent colour.
    for (const Color& c : p.ansi) EXPECT_EQ(c.a, 1.0F);
  }
}

TEST(TerminalPaletteTest, LookupIgnoresAsciiCaseOnly) {
  struct Case {
    const char* query;
    const char* expected;
  };
  // Names must match in full, without trimming: "Tokyo" and " Nord" both fall back to Korvel.
  // Letters outside ASCII are not folded, so "ROSé PINE" finds its palette while "RosÉ Pine" does
  // not.
  const Case cases[] = {
      {"tOKYO nIGHT", "Tokyo Night"},
      {"Tokyo", "Korvel"},
      {"ROSé PINE", "Rosé Pine"},
      {"RosÉ Pine", "Korvel"},
      {"catppuccin frappé", "Catppuccin Frappé"},
      {" Nord", "Korvel"},
      {"", "Korvel"},
  };
  for (const auto& c : cases) EXPECT_EQ(palette_by_name(c.query).name, c.expected) << c.query;
}

TEST(TerminalPaletteTest, SlotColourNamesAreExact) {
  const TerminalPalette& p = palettes::korvel();
  // 16 ANSI slots and the 7 named colours make 23. The accent is not among them, which is why it
  // is in the list of bad names below.
  ASSERT_EQ(slot_names().size(), 23U);
  EXPECT_EQ(slot_color(p, "ansi0"), p.ansi[0]);
  EXPECT_EQ(slot_color(p, "ansi15"), p.ansi[15]);
  EXPECT_EQ(slot_color(p, "input_background"), p.input_background);
  EXPECT_EQ(slot_color(p, "selection"), p.selection);
  // Unlike palette names, slot names are case-sensitive; "ansi16" is the first number past the
  // end.
  for (const char* bad : {"Foreground", " foreground", "ansi16", "accent", ""}) {
    EXPECT_FALSE(slot_color(p, bad).has_value()) << bad;
  }
}

TEST(TerminalPaletteTest, ShiftLightnessMovesValueAndClamps) {
  // 0x80 is 128, so the grey's value is 128 / 255, about 0.502, and a shift of 0.25 takes it to
  // about 0.752. The alpha of 0.5 is there to show that the result comes back opaque.
  const Color grey = Color::from_rgb24(0x808080).with_alpha(0.5F);
  const Color up = shift_lightness(grey, 0.25F);
  EXPECT_FLOAT_EQ(to_hsv(up).v, 128.0F / 255.0F + 0.25F);
  EXPECT_EQ(up.a, 1.0F);
  // A grey has no saturation, so clamping its value at 1 gives pure white and at 0 pure black.
  EXPECT_EQ(shift_lightness(grey, 2.0F), kWhite);
  EXPECT_EQ(shift_lightness(grey, -2.0F), kBlack);
}

}  // namespace
}  // namespace korvel::theme

namespace korvel::theme {
namespace {

using lines::StyleColor;

TEST(TerminalPaletteResolveTest, EveryKindOfStyleColour) {
  const TerminalPalette& p = palettes::korvel();
  EXPECT_EQ(p.resolve(StyleColor::ansi(1, false)), p.ansi[1]);
  // The bright flag adds 8 to the index, so colour 1 comes from slot 9.
  EXPECT_EQ(p.resolve(StyleColor::ansi(1, true)), p.ansi[9]);
  EXPECT_EQ(p.resolve(StyleColor::role_echo()), p.echo);
  EXPECT_EQ(p.resolve(StyleColor::role_warn()), p.warn);
  EXPECT_EQ(p.resolve(StyleColor::role_output()), p.output);
  EXPECT_EQ(p.resolve(StyleColor::default_foreground(false)), p.foreground);
  // Bold default text takes bright white, slot 15, rather than the plain foreground.
  EXPECT_EQ(p.resolve(StyleColor::default_foreground(true)), p.ansi[15]);
  // The default background resolves to transparent, not to the palette's own background colour.
  EXPECT_EQ(p.resolve(StyleColor::default_background()), kTransparent);
  EXPECT_EQ(to_hex(p.resolve(StyleColor::rgb(255, 255, 255))), "#ffffff");
}

TEST(TerminalPaletteResolveTest, RgbBlackIsEachPalettesBackground) {
  // Explicit black is treated as "the background" in light palettes too: in Solarized Light it
  // resolves to fdf6e3. Other RGB values, such as the white in the test above, come through
  // unchanged.
  for (const auto& p : palettes::all()) {
    EXPECT_EQ(p.resolve(StyleColor::rgb(0, 0, 0)), p.background.with_alpha(1.0F)) << p.name;
  }
}

TEST(TerminalPaletteResolveTest, BoldForegroundFallsBackWhenBrightWhiteIsInvisible) {
  // In this light palette slot 15 is the dark grey 595959 on a white background. It can be seen
  // there, so it is still used for bold text.
  const TerminalPalette& operandi = palette_by_name("Modus Operandi");
  EXPECT_EQ(to_hex(operandi.resolve(StyleColor::default_foreground(true))), "#595959");
  // A copy, because the built-in palette is shared and must not change. With slot 15 equal to the
  // background, bold text would vanish, so the plain foreground is expected.
  TerminalPalette same = palettes::korvel();
  same.ansi[15] = same.background;
  EXPECT_EQ(same.resolve(StyleColor::default_foreground(true)), same.foreground);
}

}  // namespace
}  // namespace korvel::theme
