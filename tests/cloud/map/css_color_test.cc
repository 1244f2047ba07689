/*
 * Tables of colour texts are run through parse_css_color, and each row states the expected
 * "#rrggbb" and alpha, or that the text gives no colour. Every table goes through check(), which
 * compares presence first and then the value, using hex() to turn the float channels back into
 * bytes. The rows also fix the parser's rounding: channels land on whole steps of 1/255 and alpha
 * on two decimals. Values outside a model's range are expected to be refused, not clamped.
 */
#include "cloud/map/color/css_color.h"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel::map::color {
namespace {

// "#rrggbb" of a colour whose channels must be whole multiples of 1/255.
std::string hex(const Rgba& c) {
  // Fails the test when a channel is not on a whole step. A grey returned as 0.5 gives 127.5 and
  // is reported, while 128/255 gives 128, written as 80. The comparison tolerates the last bits of
  // float error, which the division by 255 and the multiplication here can leave.
  auto byte = [](float v) {
    const float k = v * 255.0F;
    EXPECT_FLOAT_EQ(k, std::round(k)) << "a channel that is no k/255";
    return static_cast<int>(std::round(k));
  };
  return fmt::format("#{:02x}{:02x}{:02x}", byte(c.r), byte(c.g), byte(c.b));
}

// Alpha defaults to 1, so rows for forms without an alpha also check that the colour comes out
// opaque.
struct Row {
  const char* text;
  std::optional<std::string> hex;  // none: the text gives no colour
  float alpha = 1.0F;
};

void check(const Row& row) {
  SCOPED_TRACE(row.text);
  const auto parsed = parse_css_color(row.text);
  // A mismatch ends this call but not the caller's loop, so the remaining rows still run. Past
  // this line both sides agree, and the return below covers rows that expect no colour.
  ASSERT_EQ(parsed.has_value(), row.hex.has_value());
  if (!parsed) return;
  EXPECT_EQ(hex(*parsed), *row.hex);
  // Compared exactly: the parser's rounded alpha must be the very float that the row's literal
  // gives.
  EXPECT_EQ(parsed->a, row.alpha);
}

// Three, four, six or eight digits are accepted; none, five or seven are not. In the short forms
// each digit is doubled, so "#1238" reads as 11, 22, 33 and alpha 88.
TEST(CssColorTest, HexForms) {
  const Row rows[] = {
      {"#FFF", "#ffffff"},
      {"#fff", "#ffffff"},
      {"#1e90ff", "#1e90ff"},
      {"#ff000080", "#ff0000", 0.5F},  // 128/255 to two decimals
      {"#00000000", "#000000", 0.0F},
      // Four digits: the short form with alpha (0x88/255 is 0.53).
      {"#1238", "#112233", 0.53F},
      {"#", std::nullopt},
      {"#12345", std::nullopt},
      {"#ggg", std::nullopt},
      {"#1234567", std::nullopt},
      {"# fff", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

// Space is dropped at the ends but not inside, so "light gray" is no name. Numbered names are
// entries of their own: maroon is #800000 and maroon2 #7f0000, one step apart, so they cannot
// share a value.
TEST(CssColorTest, NamesIgnoreCaseAndSurroundingSpace) {
  const Row rows[] = {
      {"white", "#ffffff"},
      {"  white\t", "#ffffff"},
      {"\u00a0white\u3000", "#ffffff"},  // Unicode white space too
      {"RebeccaPurple", "#663399"},
      {"gray", "#808080"},
      {"grey", "#808080"},
      {"lightgoldenrodyellow", "#fafad2"},
      {"maroon", "#800000"},
      {"purple", "#800080"},
      // The six names beyond CSS's.
      {"laserlemon", "#ffff54"},
      {"lightgoldenrod", "#fafad2"},
      {"maroon2", "#7f0000"},
      {"maroon3", "#b03060"},
      {"purple2", "#7f007f"},
      {"purple3", "#a020f0"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"transparent", std::nullopt},
      {"currentcolor", std::nullopt},
      {"notacolour", std::nullopt},
      {"light gray", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

// Numbers and percentages may be mixed within one call. 50% of 255 is 127.5, which rounds up to
// 128, or 80 in hex, just as a plain 127.5 does; .5 likewise becomes 1. Signs are judged by range
// and form: -1 is out of range, and a leading plus is not accepted.
TEST(CssColorTest, RgbAndRgba) {
  const Row rows[] = {
      {"rgb(255, 255, 255)", "#ffffff"},
      {"rgb(255,0,0)", "#ff0000"},
      {"rgb(255 0 0)", "#ff0000"},
      {"RGB( 255 , 0 , 0 )", "#ff0000"},
      {"rgb(127.5, 0, 0)", "#800000"},  // halves away from zero
      {"rgb(.5, 1., 0)", "#010100"},
      {"rgb(100%, 0%, 0%)", "#ff0000"},
      {"rgb(50%, 0, 0)", "#800000"},
      {"rgba(255, 0, 0, 0.555)", "#ff0000", 0.56F},
      {"rgba(255, 0, 0, 50%)", "#ff0000", 0.5F},
      {"rgba(0, 0, 0, 0.004)", "#000000", 0.0F},
      {"rgba(0 0 0 1)", "#000000", 1.0F},
      {"rgb(256, 0, 0)", std::nullopt},
      {"rgb(-1, 0, 0)", std::nullopt},
      {"rgba(0, 0, 0, 1.5)", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, 3, 4)", std::nullopt},  // rgb() takes no alpha
      {"rgba(1, 2, 3)", std::nullopt},
      {"rgb(1, 2 3)", std::nullopt},  // separators all commas or all spaces
      {"rgb(1,,2,3)", std::nullopt},
      {"rgb(1, 2, 3,)", std::nullopt},
      {"rgb(1e2, 0, 0)", std::nullopt},
      {"rgb(+1, 0, 0)", std::nullopt},
      {"rgb(1, 2, 3", std::nullopt},
      {"rgb 1, 2, 3)", std::nullopt},
      {"rgb (1, 2, 3)", std::nullopt},
      {"rgb(100% 50% 0% / 50%)", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

TEST(CssColorTest, HueModels) {
  const Row rows[] = {
      {"hsl(120, 100%, 50%)", "#00ff00"},
      {"hsl(120, 1, 0.5)", "#00ff00"},
      {"hsl(0, 0%, 50%)", "#808080"},
      {"hsl(360, 100%, 50%)", "#ff0000"},  // 360 is read as 0
      {"hsla(240, 100%, 50%, 0.25)", "#0000ff", 0.25F},
      {"hsv(240, 1, 1)", "#0000ff"},
      {"hsv(60, 100%, 50%)", "#808000"},
      {"hsi(0, 1, 0.33333333)", "#ff0000"},
      {"hsi(360, 0, 0.5)", "#808080"},
      {"hwb(0, 1, 0)", "#ffffff"},
      {"hwb(0, 0.5, 0.5)", "#808080"},  // whiteness and blackness at 1: a grey
      {"hwb(0, 0.8, 0.8)", "#808080"},
      {"hwb(120, 0, 0)", "#00ff00"},
      {"hsl(361, 100%, 50%)", std::nullopt},
      {"hsl(-1, 100%, 50%)", std::nullopt},
      {"hsl(120deg, 100%, 50%)", std::nullopt},
      {"hsl(120, 100, 50)", std::nullopt},  // 100 is out of 0..1
      {"hsla(120, 100%, 50%)", std::nullopt},
      {"hwb(0, 1.1, 0)", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

// Each model has its own ranges and neutral point: yuv is grey with both colour parts at 0, ycbcr
// with both at 128. Inputs with a few decimals, such as those for red, must still round to exactly
// ff and 00. The last rows are function names the parser does not take, whatever their arguments.
TEST(CssColorTest, FurtherColourModels) {
  const Row rows[] = {
      {"cmyk(0, 1, 1, 0)", "#ff0000"},
      {"cmyk(0, 0, 0, 0.5)", "#808080"},
      {"cmyk(0%, 0%, 0%, 100%)", "#000000"},
      {"xyz(0.950456, 1, 1.088754)", "#ffffff"},
      {"xyz(0, 0, 0)", "#000000"},
      {"xyz(0.4124, 0.2126, 0.0193)", "#ff0000"},
      {"yiq(1, 0, 0)", "#ffffff"},
      {"yiq(0.299, 0.5957, 0.2115)", "#ff0000"},
      {"yuv(0.5, 0, 0)", "#808080"},
      {"yuv(0.299, -0.147, 0.615)", "#ff0000"},
      {"ycbcr(255, 128, 128)", "#ffffff"},
      {"ycbcr(128, 128, 128)", "#808080"},
      {"lab(100, 0, 0)", "#ffffff"},
      {"lab(0, 0, 0)", "#000000"},
      {"lab(53.2408, 80.0925, 67.2032)", "#ff0000"},
      {"lab(100%, 0%, 0%)", "#ffffff"},  // 100% of L is 100
      {"cmyk(0, 1, 1)", std::nullopt},
      {"xyz(1, 1, 1)", std::nullopt},  // X beyond the white's 0.950456
      {"yiq(0.5, 0.6, 0)", std::nullopt},
      {"yuv(0.5, 0, 0.7)", std::nullopt},
      {"ycbcr(256, 0, 0)", std::nullopt},
      {"lab(101, 0, 0)", std::nullopt},
      {"lab(50, 128, 0)", std::nullopt},
      {"hex(1, 2, 3)", std::nullopt},
      {"hexa(1, 2, 3, 4)", std::nullopt},
      {"lch(50, 20, 30)", std::nullopt},
      {"oklab(0.5, 0.1, 0.1)", std::nullopt},
      {"color(srgb 1 0 0)", std::nullopt},
  };
  for (const Row& row : rows) check(row);
}

// Alpha keeps two decimals, rounding halves away from zero; a negative zero
// never comes out.
TEST(CssColorTest, AlphaRounding) {
  // 0.125 is exact in binary, so this is a true half: 12.5 hundredths become 13, where rounding
  // halves to even would give 0.12.
  const auto a = parse_css_color("rgba(0, 0, 0, 0.125)");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->a, 0.13F);
  const auto zero = parse_css_color("rgba(0, 0, 0, -0)");
  ASSERT_TRUE(zero);
  // The sign bit is read because 0.0 and -0.0 compare equal, so an equality check would pass
  // either way.
  EXPECT_FALSE(std::signbit(zero->a));
}

}  // namespace
}  // namespace korvel::map::color
