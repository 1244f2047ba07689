/*
 * Checks colour conversion in both directions and the reading of CSS colour texts. Conversions are
 * compared with known HSV triples and hex strings, and the parser is run over a table of accepted
 * and refused texts. Since to_hex leaves alpha out, the parser test compares alpha separately.
 */
#include "theme/color.h"

#include <gtest/gtest.h>

#include "theme/css_color.h"

namespace korvel::theme {
namespace {

TEST(ColorTest, HsvOfGreyBlackAndPrimaries) {
  struct Case {
    Color color;
    Hsv hsv;
  };
  // Grey and black have no hue of their own, and 0 is expected for it. In the last row (0 - 0.5) *
  // 60 gives -30, and adding 360 gives the expected 330.
  const Case cases[] = {
      {Color{0.5F, 0.5F, 0.5F, 1.0F}, {0.0F, 0.0F, 0.5F}},
      {kBlack, {0.0F, 0.0F, 0.0F}},
      {Color{1.0F, 0.0F, 0.0F, 1.0F}, {0.0F, 1.0F, 1.0F}},
      {Color{0.0F, 1.0F, 0.0F, 1.0F}, {120.0F, 1.0F, 1.0F}},
      {Color{0.0F, 0.0F, 1.0F, 1.0F}, {240.0F, 1.0F, 1.0F}},
      // max is red and g < b: the negative remainder wraps to the top of the circle
      {Color{1.0F, 0.0F, 0.5F, 1.0F}, {330.0F, 1.0F, 1.0F}},
  };
  for (const auto& c : cases) {
    const Hsv hsv = to_hsv(c.color);
    EXPECT_FLOAT_EQ(hsv.h, c.hsv.h);
    EXPECT_FLOAT_EQ(hsv.s, c.hsv.s);
    EXPECT_FLOAT_EQ(hsv.v, c.hsv.v);
  }
}

TEST(ColorTest, FromHsvWrapsHueAndIsOpaque) {
  EXPECT_EQ(from_hsv({0.0F, 1.0F, 1.0F}), (Color{1.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(from_hsv({360.0F, 1.0F, 1.0F}), (Color{1.0F, 0.0F, 0.0F, 1.0F}));
  // -120 is the same angle as 240, which is blue.
  EXPECT_EQ(from_hsv({-120.0F, 1.0F, 1.0F}), (Color{0.0F, 0.0F, 1.0F, 1.0F}));
  EXPECT_EQ(to_hex(from_hsv(to_hsv(Color::from_rgb24(0x3c1c87)))), "#3c1c87");
}

TEST(ColorTest, ToHexRoundsHalvesUpAndClamps) {
  // 0.5 * 255 is 127.5, which rounds up to 128, or 0x80.
  EXPECT_EQ(to_hex(Color{1.0F, 0.5F, 0.0F, 1.0F}), "#ff8000");
  // -0.5 is clamped to 0 and 1.5 to 1, and the alpha of 0.3 leaves no trace in the text.
  EXPECT_EQ(to_hex(Color{-0.5F, 1.5F, 0.0F, 0.3F}), "#00ff00");
  EXPECT_EQ(to_hex(Color::from_rgb24(0x0f0f0e)), "#0f0f0e");
}

TEST(CssColorTest, ParsesTheCommonForms) {
  struct Case {
    const char* text;
    std::optional<std::string> hex;
    float alpha = 1.0F;
  };
  // Expected alphas have two decimals: 0x80 / 255 is about 0.502 and gives 0.5, the short form's 8
  // stands for 0x88 and gives 0.53, and 0.333 gives 0.33.
  const Case cases[] = {
      {"red", "#ff0000"},
      {"  RebeccaPurple ", "#663399"},
      {"#abc", "#aabbcc"},
      {"#AABBCC", "#aabbcc"},
      {"#11223380", "#112233", 0.5F},
      {"#1238", "#112233", 0.53F},
      {"rgb(255, 128, 0)", "#ff8000"},
      {"rgba(255,0,0,0.25)", "#ff0000", 0.25F},
      {"rgba(100%, 50%, 0%, 50%)", "#ff8000", 0.5F},
      {"hsl(120, 100%, 50%)", "#00ff00"},
      {"hsla(240 100% 50% 0.333)", "#0000ff", 0.33F},
      // The theme reads colour texts as the map does: rgb() takes no fourth
      // value (nor "/"), values out of range, hue units and "transparent"
      // give no colour.
      {"rgb(100% 50% 0% / 50%)", std::nullopt},
      {"rgb(300, -4, 127.5)", std::nullopt},
      {"hsla(240deg 100% 50% / 0.333)", std::nullopt},
      {"transparent", std::nullopt},
      {"", std::nullopt},
      {"#12", std::nullopt},
      {"#ggg", std::nullopt},
      {"notacolour", std::nullopt},
      {"rgb(1,2)", std::nullopt},
      {"rgb(1, 2 3)", std::nullopt},
      {"rgb(1,2,3", std::nullopt},
      {"hsl(120, 100, 50)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_css_color(c.text);
    // An ASSERT, because the lines below dereference both optionals.
    ASSERT_EQ(parsed.has_value(), c.hex.has_value());
    if (!parsed) continue;
    EXPECT_EQ(to_hex(*parsed), *c.hex);
    EXPECT_FLOAT_EQ(parsed->a, c.alpha);
  }
}

}  // namespace
}  // namespace korvel::theme
