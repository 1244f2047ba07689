/*
 * Holds the built-in terminal palettes and turns the colours of styled text into concrete ones. A
 * palette is looked up by name in the constant table kAll, whose first entry is the fallback, and
 * resolve() then maps a StyleColor to a Color using that palette's entries. A second route
 * addresses single colours by slot name: slot_ref() gives write access for tweaks and slot_color()
 * returns a copy. Both depend on kSlotNames and the fields in slot_ref() keeping the same order.
 */
#include "theme/terminal_palette.h"

#include <algorithm>
#include <cmath>

#include "base/ascii.h"

namespace korvel::theme {
namespace {

// Keeps the table below short. Each byte is divided by 255 and alpha is 1, so 0xaa0000 becomes red
// 0.667 with green and blue 0.
constexpr Color C(std::uint32_t rgb) { return Color::from_rgb24(rgb); }

// Public colour schemes under their own names; values as published.
const std::array<TerminalPalette, 27> kAll{{
    TerminalPalette{
        "Korvel",
        {C(0x000000), C(0xaa0000), C(0x00aa00), C(0xaaaa00), C(0x0000aa), C(0xaa00aa), C(0x00aaaa), C(0xcccccc),
         C(0x555555), C(0xff5555), C(0x55ff55), C(0xffff55), C(0x5555ff), C(0xff55ff), C(0x55ffff), C(0xffffff)},
        C(0xcccccc), C(0x0f0f0e), C(0xc0ffff), C(0xffc055), C(0xffffc0), C(0x3c3c3c), C(0x070706),
        std::nullopt, false},
    TerminalPalette{
        "Solarized Dark",
        {C(0x073642), C(0xdc322f), C(0x859900), C(0xb58900), C(0x268bd2), C(0xd33682), C(0x2aa198), C(0xeee8d5),
         C(0x002b36), C(0xcb4b16), C(0x586e75), C(0x657b83), C(0x839496), C(0x6c71c4), C(0x93a1a1), C(0xfdf6e3)},
        C(0x839496), C(0x002b36), C(0x93a1a1), C(0xcb4b16), C(0xeee8d5), C(0x073642), C(0x00212b),
        C(0x268bd2), true},
    TerminalPalette{
        "Gruvbox Dark",
        {C(0x282828), C(0xcc241d), C(0x98971a), C(0xd79921), C(0x458588), C(0xb16286), C(0x689d6a), C(0xa89984),
         C(0x928374), C(0xfb4934), C(0xb8bb26), C(0xfabd2f), C(0x83a598), C(0xd3869b), C(0x8ec07c), C(0xebdbb2)},
        C(0xebdbb2), C(0x282828), C(0x8ec07c), C(0xfabd2f), C(0xebdbb2), C(0x3c3836), C(0x1d2021),
        C(0x83a598), true},
    TerminalPalette{
        "Dracula",
        {C(0x21222c), C(0xff5555), C(0x50fa7b), C(0xf1fa8c), C(0xbd93f9), C(0xff79c6), C(0x8be9fd), C(0xf8f8f2),
         C(0x6272a4), C(0xff6e6e), C(0x69ff94), C(0xffffa5), C(0xd6acff), C(0xff92df), C(0xa4ffff), C(0xffffff)},
        C(0xf8f8f2), C(0x282a36), C(0x8be9fd), C(0xffb86c), C(0xf1fa8c), C(0x44475a), C(0x1e1f29),
        C(0xbd93f9), true},
    TerminalPalette{
        "Gruvbox Light",
        {C(0xfbf1c7), C(0xcc241d), C(0x98971a), C(0xd79921), C(0x458588), C(0xb16286), C(0x689d6a), C(0x7c6f64),
         C(0x928374), C(0x9d0006), C(0x79740e), C(0xb57614), C(0x076678), C(0x8f3f71), C(0x427b58), C(0x3c3836)},
        C(0x3c3836), C(0xfbf1c7), C(0x427b58), C(0xaf3a03), C(0xb57614), C(0xebdbb2), C(0xf2e5bc),
        C(0x076678), true},
    TerminalPalette{
        "Solarized Light",
        {C(0x073642), C(0xdc322f), C(0x859900), C(0xb58900), C(0x268bd2), C(0xd33682), C(0x2aa198), C(0xeee8d5),
         C(0x002b36), C(0xcb4b16), C(0x586e75), C(0x657b83), C(0x839496), C(0x6c71c4), C(0x93a1a1), C(0xfdf6e3)},
        C(0x657b83), C(0xfdf6e3), C(0x2aa198), C(0xcb4b16), C(0x586e75), C(0xeee8d5), C(0xf4ecd8),
        C(0x268bd2), true},
    TerminalPalette{
        "Rosé Pine",
        {C(0x26233a), C(0xeb6f92), C(0x31748f), C(0xf6c177), C(0x9ccfd8), C(0xc4a7e7), C(0xebbcba), C(0xe0def4),
         C(0x6e6a86), C(0xeb6f92), C(0x31748f), C(0xf6c177), C(0x9ccfd8), C(0xc4a7e7), C(0xebbcba), C(0xe0def4)},
        C(0xe0def4), C(0x191724), C(0x9ccfd8), C(0xf6c177), C(0xe0def4), C(0x403d52), C(0x1f1d2e),
        C(0xebbcba), true},
    TerminalPalette{
        "Rosé Pine Moon",
        {C(0x393552), C(0xeb6f92), C(0x3e8fb0), C(0xf6c177), C(0x9ccfd8), C(0xc4a7e7), C(0xea9a97), C(0xe0def4),
         C(0x6e6a86), C(0xeb6f92), C(0x3e8fb0), C(0xf6c177), C(0x9ccfd8), C(0xc4a7e7), C(0xea9a97), C(0xe0def4)},
        C(0xe0def4), C(0x232136), C(0x9ccfd8), C(0xf6c177), C(0xe0def4), C(0x44415a), C(0x2a273f),
        C(0xea9a97), true},
    TerminalPalette{
        "Rosé Pine Dawn",
        {C(0xf2e9e1), C(0xb4637a), C(0x286983), C(0xea9d34), C(0x56949f), C(0x907aa9), C(0xd7827e), C(0x575279),
         C(0x9893a5), C(0xb4637a), C(0x286983), C(0xea9d34), C(0x56949f), C(0x907aa9), C(0xd7827e), C(0x575279)},
        C(0x575279), C(0xfaf4ed), C(0x56949f), C(0xea9d34), C(0x575279), C(0xdfdad9), C(0xf2e9e1),
        C(0xd7827e), true},
    TerminalPalette{
        "Catppuccin Mocha",
        {C(0x45475a), C(0xf38ba8), C(0xa6e3a1), C(0xf9e2af), C(0x89b4fa), C(0xf5c2e7), C(0x94e2d5), C(0xbac2de),
         C(0x585b70), C(0xf38ba8), C(0xa6e3a1), C(0xf9e2af), C(0x89b4fa), C(0xf5c2e7), C(0x94e2d5), C(0xa6adc8)},
        C(0xcdd6f4), C(0x1e1e2e), C(0x89dceb), C(0xfab387), C(0xf9e2af), C(0x585b70), C(0x181825),
        C(0xcba6f7), true},
    TerminalPalette{
        "Catppuccin Macchiato",
        {C(0x494d64), C(0xed8796), C(0xa6da95), C(0xeed49f), C(0x8aadf4), C(0xf5bde6), C(0x8bd5ca), C(0xb8c0e0),
         C(0x5b6078), C(0xed8796), C(0xa6da95), C(0xeed49f), C(0x8aadf4), C(0xf5bde6), C(0x8bd5ca), C(0xa5adcb)},
        C(0xcad3f5), C(0x24273a), C(0x91d7e3), C(0xf5a97f), C(0xeed49f), C(0x5b6078), C(0x1e2030),
        C(0xc6a0f6), true},
    TerminalPalette{
        "Catppuccin Frappé",
        {C(0x51576d), C(0xe78284), C(0xa6d189), C(0xe5c890), C(0x8caaee), C(0xf4b8e4), C(0x81c8be), C(0xb5bfe2),
         C(0x626880), C(0xe78284), C(0xa6d189), C(0xe5c890), C(0x8caaee), C(0xf4b8e4), C(0x81c8be), C(0xa5adce)},
        C(0xc6d0f5), C(0x303446), C(0x99d1db), C(0xef9f76), C(0xe5c890), C(0x626880), C(0x292c3c),
        C(0xca9ee6), true},
    TerminalPalette{
        "Catppuccin Latte",
        {C(0x5c5f77), C(0xd20f39), C(0x40a02b), C(0xdf8e1d), C(0x1e66f5), C(0xea76cb), C(0x179299), C(0xacb0be),
         C(0x6c6f85), C(0xd20f39), C(0x40a02b), C(0xdf8e1d), C(0x1e66f5), C(0xea76cb), C(0x179299), C(0xbcc0cc)},
        C(0x4c4f69), C(0xeff1f5), C(0x04a5e5), C(0xfe640b), C(0xdf8e1d), C(0xacb0be), C(0xe6e9ef),
        C(0x8839ef), true},
    TerminalPalette{
        "Tokyo Night",
        {C(0x15161e), C(0xf7768e), C(0x9ece6a), C(0xe0af68), C(0x7aa2f7), C(0xbb9af7), C(0x7dcfff), C(0xa9b1d6),
         C(0x414868), C(0xf7768e), C(0x9ece6a), C(0xe0af68), C(0x7aa2f7), C(0x9d7cd8), C(0x7dcfff), C(0xc0caf5)},
        C(0xc0caf5), C(0x1a1b26), C(0x7dcfff), C(0xff9e64), C(0xe0af68), C(0x283457), C(0x16161e),
        C(0x7aa2f7), true},
    TerminalPalette{
        "Tokyo Night Storm",
        {C(0x1d202f), C(0xf7768e), C(0x9ece6a), C(0xe0af68), C(0x7aa2f7), C(0xbb9af7), C(0x7dcfff), C(0xa9b1d6),
         C(0x414868), C(0xf7768e), C(0x9ece6a), C(0xe0af68), C(0x7aa2f7), C(0x9d7cd8), C(0x7dcfff), C(0xc0caf5)},
        C(0xc0caf5), C(0x24283b), C(0x7dcfff), C(0xff9e64), C(0xe0af68), C(0x2e3c64), C(0x1f2335),
        C(0x7aa2f7), true},
    TerminalPalette{
        "Tokyo Night Day",
        {C(0xb4b5b9), C(0xf52a65), C(0x587539), C(0x8c6c3e), C(0x2e7de9), C(0x9854f1), C(0x007197), C(0x6172b0),
         C(0xa1a6c5), C(0xf52a65), C(0x587539), C(0x8c6c3e), C(0x2e7de9), C(0x7847bd), C(0x007197), C(0x3760bf)},
        C(0x3760bf), C(0xe1e2e7), C(0x007197), C(0xb15c00), C(0x8c6c3e), C(0xb7c1e3), C(0xc4c8da),
        C(0x2e7de9), true},
    TerminalPalette{
        "Nord",
        {C(0x3b4252), C(0xbf616a), C(0xa3be8c), C(0xebcb8b), C(0x81a1c1), C(0xb48ead), C(0x88c0d0), C(0xe5e9f0),
         C(0x4c566a), C(0xbf616a), C(0xa3be8c), C(0xebcb8b), C(0x81a1c1), C(0xb48ead), C(0x8fbcbb), C(0xeceff4)},
        C(0xd8dee9), C(0x2e3440), C(0x8fbcbb), C(0xd08770), C(0xeceff4), C(0x434c5e), C(0x3b4252),
        C(0x88c0d0), true},
    TerminalPalette{
        "Monokai",
        {C(0x272822), C(0xf92672), C(0xa6e22e), C(0xe6db74), C(0xfd971f), C(0xae81ff), C(0x66d9ef), C(0xfdfff1),
         C(0x6e7066), C(0xf92672), C(0xa6e22e), C(0xe6db74), C(0xfd971f), C(0xae81ff), C(0x66d9ef), C(0xfdfff1)},
        C(0xfdfff1), C(0x272822), C(0x66d9ef), C(0xfd971f), C(0xe6db74), C(0x57584f), C(0x1d1e19),
        C(0xf92672), true},
    TerminalPalette{
        "Matcha",
        {C(0x1b2224), C(0xfc4138), C(0x2eb398), C(0xddb86f), C(0x3498db), C(0xad7fa8), C(0x6ddac4), C(0xabb9b6),
         C(0x303b3e), C(0xf0544c), C(0x35c5a8), C(0xecd29a), C(0x5dade2), C(0xc9a4c9), C(0x8fe7d6), C(0xccd7d4)},
        C(0xccd7d4), C(0x222b2e), C(0x6ddac4), C(0xf27835), C(0xecd29a), C(0x2eb398), C(0x1b2224),
        C(0x2eb398), true},
    TerminalPalette{
        "Modus Vivendi",
        {C(0x000000), C(0xff5f59), C(0x44bc44), C(0xd0bc00), C(0x2fafff), C(0xfeacd0), C(0x00d3d0), C(0xffffff),
         C(0x1e1e1e), C(0xff5f5f), C(0x44df44), C(0xefef00), C(0x338fff), C(0xff66ff), C(0x00eff0), C(0x989898)},
        C(0xffffff), C(0x000000), C(0x00d3d0), C(0xfec43f), C(0xefef00), C(0x5a5a5a), C(0x1e1e1e),
        C(0x2fafff), true},
    TerminalPalette{
        "Modus Operandi",
        {C(0xffffff), C(0xa60000), C(0x006800), C(0x6f5500), C(0x0031a9), C(0x721045), C(0x005e8b), C(0x000000),
         C(0xf2f2f2), C(0xd00000), C(0x008900), C(0x808000), C(0x0000ff), C(0xdd22dd), C(0x008899), C(0x595959)},
        C(0x000000), C(0xffffff), C(0x005e8b), C(0x884900), C(0x000000), C(0xc2bcb5), C(0xf2f2f2),
        C(0x0031a9), true},
    TerminalPalette{
        "Apprentice",
        {C(0x1c1c1c), C(0xaf5f5f), C(0x5f875f), C(0x87875f), C(0x5f87af), C(0x5f5f87), C(0x5f8787), C(0x6c6c6c),
         C(0x444444), C(0xff8700), C(0x87af87), C(0xffffaf), C(0x87afd7), C(0x8787af), C(0x5fafaf), C(0xffffff)},
        C(0xbcbcbc), C(0x262626), C(0x5fafaf), C(0xff8700), C(0xffffaf), C(0x444444), C(0x1c1c1c),
        C(0x5f87af), true},
    TerminalPalette{
        "Tomorrow",
        {C(0x000000), C(0xc82829), C(0x718c00), C(0xeab700), C(0x4271ae), C(0x8959a8), C(0x3e999f), C(0xbfbfbf),
         C(0x000000), C(0xc82829), C(0x718c00), C(0xeab700), C(0x4271ae), C(0x8959a8), C(0x3e999f), C(0xffffff)},
        C(0x4d4d4c), C(0xffffff), C(0x3e999f), C(0xf5871f), C(0x4d4d4c), C(0xd6d6d6), C(0xefefef),
        C(0x4271ae), true},
    TerminalPalette{
        "Tomorrow Night",
        {C(0x000000), C(0xcc6666), C(0xb5bd68), C(0xf0c674), C(0x81a2be), C(0xb294bb), C(0x8abeb7), C(0xffffff),
         C(0x4c4c4c), C(0xcc6666), C(0xb5bd68), C(0xf0c674), C(0x81a2be), C(0xb294bb), C(0x8abeb7), C(0xffffff)},
        C(0xc5c8c6), C(0x1d1f21), C(0x8abeb7), C(0xde935f), C(0xf0c674), C(0x373b41), C(0x282a2e),
        C(0x81a2be), true},
    TerminalPalette{
        "Tomorrow Night Eighties",
        {C(0x000000), C(0xf2777a), C(0x99cc99), C(0xffcc66), C(0x6699cc), C(0xcc99cc), C(0x66cccc), C(0xffffff),
         C(0x595959), C(0xf2777a), C(0x99cc99), C(0xffcc66), C(0x6699cc), C(0xcc99cc), C(0x66cccc), C(0xffffff)},
        C(0xcccccc), C(0x2d2d2d), C(0x66cccc), C(0xf99157), C(0xffcc66), C(0x515151), C(0x393939),
        C(0x6699cc), true},
    TerminalPalette{
        "Tomorrow Night Blue",
        {C(0x000000), C(0xff9da4), C(0xd1f1a9), C(0xffeead), C(0xbbdaff), C(0xebbbff), C(0x99ffff), C(0xffffff),
         C(0x4c4c4c), C(0xff9da4), C(0xd1f1a9), C(0xffeead), C(0xbbdaff), C(0xebbbff), C(0x99ffff), C(0xffffff)},
        C(0xffffff), C(0x002451), C(0x99ffff), C(0xffc58f), C(0xffeead), C(0x003f8e), C(0x00346e),
        C(0xbbdaff), true},
    TerminalPalette{
        "Tomorrow Night Bright",
        {C(0x000000), C(0xd54e53), C(0xb9ca4a), C(0xe7c547), C(0x7aa6da), C(0xc397d8), C(0x70c0b1), C(0xffffff),
         C(0x404040), C(0xd54e53), C(0xb9ca4a), C(0xe7c547), C(0x7aa6da), C(0xc397d8), C(0x70c0b1), C(0xffffff)},
        C(0xeaeaea), C(0x000000), C(0x70c0b1), C(0xe78c45), C(0xe7c547), C(0x424242), C(0x2a2a2a),
        C(0x7aa6da), true},
}};

// The order is a contract with slot_ref(): entries 0 to 15 match the indices of the ansi array,
// and entries 16 to 22 match its list of named fields. A new named slot needs a name here, a
// larger array size, a field in that list and a higher loop bound there. The accent has no slot
// name, so overrides cannot reach it.
constexpr std::array<std::string_view, 23> kSlotNames{
    "ansi0",  "ansi1",  "ansi2",  "ansi3",      "ansi4", "ansi5",  "ansi6",     "ansi7",
    "ansi8",  "ansi9",  "ansi10", "ansi11",     "ansi12", "ansi13", "ansi14",   "ansi15",
    "foreground", "background", "echo", "warn", "output", "selection", "input_background"};

}  // namespace

namespace palettes {
// The table is a namespace-scope constant, so the span stays valid while the program runs and
// lists palettes in table order.
std::span<const TerminalPalette> all() { return kAll; }
// Tied to position 0, which is also what palette_by_name() falls back to, so putting another
// palette first would change both.
const TerminalPalette& korvel() { return kAll[0]; }
}  // namespace palettes

// Returns the first match as a reference into the table, not a copy. There is no failure result,
// since an unknown name gives the first palette; a caller that must tell the two apart has to
// compare the returned palette's name.
const TerminalPalette& palette_by_name(std::string_view name) {
  for (const auto& palette : kAll) {
    if (ascii_iequals(palette.name, name)) return palette;
  }
  return kAll[0];
}

// Changes the HSV value, which is the largest channel, and keeps hue and saturation. Grey 0x282828
// has value 40/255 = 0.157; a delta of 0.25 makes it 0.407, which is 0x686868. Pure red already
// has value 1, so a positive delta does not move it toward white.
Color shift_lightness(const Color& c, float delta) {
  Hsv hsv = to_hsv(c);
  // A shift that hits an end cannot be undone: a colour taken down to 0 is black, and to_hsv()
  // gives black saturation 0, so lightening it again yields a grey.
  hsv.v = std::clamp(hsv.v + delta, 0.0F, 1.0F);
  // from_hsv() sets alpha to 1, so a translucent input comes back opaque.
  return from_hsv(hsv);
}

// Works from this palette's fields at the time of the call, so the same styled text takes new
// colours when resolved against another palette. The role colours ignore the bright flag.
Color TerminalPalette::resolve(lines::StyleColor color) const {
  using Kind = lines::StyleColor::Kind;
  switch (color.kind()) {
    // The bright variants sit 8 places after the normal ones: index 1 gives entry 1, or 9 when
    // bright. operator[] checks nothing, so ansi_index() has to stay within 0..7.
    case Kind::Ansi: return ansi[color.ansi_index() + (color.bright() ? 8 : 0)];
    // An RGB colour is not shown literally. Each byte is a position between the background's
    // channel and that channel of a bright ansi entry: 0 gives the background, 255 the ansi entry.
    // With a background of 0.1 and a top of 0.9, byte 51 gives 0.1 + 0.8 x 51 / 255 = 0.26. On a
    // light palette the top can lie below the background, and the scale then runs downward.
    case Kind::Rgb: {
      auto channel = [](float bg, float top, std::uint8_t byte) {
        return bg + (top - bg) * static_cast<float>(byte) / 255.0F;
      };
      // Each channel takes its top from a different entry: 9, 10 and 12 are the bright red, green
      // and blue. RGB 0, 0, 0 therefore gives the plain background colour.
      return Color{channel(background.r, ansi[9].r, color.red()),
                   channel(background.g, ansi[10].g, color.green()),
                   channel(background.b, ansi[12].b, color.blue()), 1.0F};
    }
    case Kind::RoleEcho: return echo;
    case Kind::RoleWarn: return warn;
    case Kind::RoleOutput: return output;
    case Kind::DefaultForeground: {
      if (!color.bright()) return foreground;
      // Entry 15 can match the background in a light palette. The sum of the three channel
      // differences runs from 0 to 3; below 0.3, an average of 0.1 per channel, the text would
      // hardly show, so the normal foreground is used. White on white gives 0 and falls back,
      // white on black gives 3 and stays.
      const Color& bright = ansi[15];
      const float distance = std::fabs(bright.r - background.r) + std::fabs(bright.g - background.g) +
                             std::fabs(bright.b - background.b);
      return distance < 0.3F ? foreground : bright;
    }
    // Transparent rather than the background field, so whatever is painted behind the text shows
    // through.
    case Kind::DefaultBackground: return kTransparent;
  }
  // Reached only if the kind matches no case. Without a default label, compilers can warn when a
  // new kind is left out of the switch.
  return foreground;
}

std::span<const std::string_view> slot_names() { return kSlotNames; }

// The pointer refers into p, so it must not outlive that palette. Slot names match byte for byte,
// including case.
Color* slot_ref(TerminalPalette& p, std::string_view slot) {
  for (std::size_t i = 0; i < 16; ++i) {
    if (slot == kSlotNames[i]) return &p.ansi[i];
  }
  // Same order as kSlotNames from entry 16: selection is named[5] and name 21. Swapping two fields
  // here would still compile but send, say, the echo override to the warn colour.
  Color* named[] = {&p.foreground, &p.background, &p.echo, &p.warn, &p.output, &p.selection, &p.input_background};
  for (std::size_t i = 0; i < 7; ++i) {
    if (slot == kSlotNames[16 + i]) return named[i];
  }
  // Null is the ordinary answer for an unknown slot: apply_tweaks() skips it and slot_color()
  // turns it into an empty optional.
  return nullptr;
}

std::optional<Color> slot_color(const TerminalPalette& palette, std::string_view slot) {
  TerminalPalette copy = palette;  // slot_ref needs a mutable palette; palettes are small
  // The colour is copied into the result before the local palette goes away, so no pointer into it
  // escapes.
  if (Color* c = slot_ref(copy, slot)) return *c;
  return std::nullopt;
}

}  // namespace korvel::theme
