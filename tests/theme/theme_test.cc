/*
 * Pins down the colours, borders and radii that the built-in widget styles derive from the
 * korvel() theme, and how Markdown colours are published. Each style test builds its own theme
 * value and passes it with a status to a style function, so those tests share no state. The
 * Markdown test works on colours reached through free functions and outliving the test, which is
 * why it ends by publishing the defaults again.
 */
#include "theme/theme.h"

#include <gtest/gtest.h>

#include "theme/builtins.h"
#include "theme/markdown_colors.h"

namespace korvel::theme {
namespace {

using builtins::ButtonStatus;
using builtins::TextInputStatus;

TEST(ThemeTest, DisabledPrimaryFadesEveryStopTextAndBorder) {
  const Theme theme = korvel();
  const auto s = builtins::button::primary(theme, ButtonStatus::Disabled);
  ASSERT_TRUE(s.background.has_value());
  const auto& g = std::get<Gradient>(*s.background);
  // Stops the test before the indexing below could read past the end of the stops.
  ASSERT_EQ(g.stops.size(), 2U);
  EXPECT_EQ(g.stops[0].color, Color::from_rgb24(0x371782).with_alpha(0.4F));
  EXPECT_EQ(g.stops[1].color, Color::from_rgb24(0x3f2874).with_alpha(0.4F));
  EXPECT_EQ(s.text_color, Color::from_rgb24(0xfffaef).with_alpha(0.4F));
  EXPECT_EQ(s.border.color, Color::from_rgb24(0x4e3783).with_alpha(0.4F));
  EXPECT_EQ(s.border.radius, uniform_radius(5.0F));
  // The theme value itself is untouched.
  EXPECT_EQ(std::get<Gradient>(theme.primary.active).stops[0].color.a, 1.0F);
}

TEST(ThemeTest, SecondaryTurnsBlackOnHoverAndPress) {
  const Theme theme = korvel();
  for (auto status : {ButtonStatus::Hovered, ButtonStatus::Pressed}) {
    const auto s = builtins::button::secondary(theme, status);
    EXPECT_EQ(std::get<Color>(*s.background), kBlack);
  }
  // The resting colour differs from black, so a style that ignored the status could not pass both
  // this and the loop.
  EXPECT_EQ(std::get<Color>(*builtins::button::secondary(theme, ButtonStatus::Active).background),
            Color::from_rgb24(0x444444));
}

TEST(ThemeTest, TextButtonsScaleTheTextAlphaPerStatus) {
  Theme theme = korvel();
  // A half-transparent text colour tells scaling from overwriting: with an alpha of 1 both would
  // give the same result.
  theme.text = theme.text.with_alpha(0.5F);
  const auto subtle = builtins::button::subtle(theme, ButtonStatus::Disabled);
  EXPECT_EQ(std::get<Color>(*subtle.background), kWhite.with_alpha(0.03F));
  // 0.5 from the theme times 0.3 for the disabled status gives 0.15; the pressed link below is 0.5
  // times 0.6.
  EXPECT_FLOAT_EQ(subtle.text_color.a, 0.15F);
  EXPECT_EQ(subtle.border, (Border{kWhite.with_alpha(0.12F), 1.0F, uniform_radius(4.0F)}));

  EXPECT_FALSE(builtins::button::link(theme, ButtonStatus::Active).background.has_value());
  EXPECT_FLOAT_EQ(builtins::button::link(theme, ButtonStatus::Pressed).text_color.a, 0.3F);
  EXPECT_EQ(std::get<Color>(*builtins::button::list_item_selected(theme, ButtonStatus::Hovered).background),
            kWhite.with_alpha(0.2F));
}

TEST(ThemeTest, TextInputBorders) {
  const Theme theme = korvel();
  using Kind = TextInputStatus::Kind;
  EXPECT_EQ(builtins::text_input::default_style(theme, {Kind::Focused, false}).border.color, theme.accent);
  EXPECT_EQ(builtins::text_input::default_style(theme, {Kind::Hovered, false}).border.color, theme.border);
  const auto hovered = builtins::text_input::borderless(theme, {Kind::Hovered, false});
  EXPECT_EQ(hovered.border, (Border{theme.border, 1.0F, uniform_radius(2.0F)}));
  const auto focused = builtins::text_input::borderless(theme, {Kind::Focused, true});
  EXPECT_EQ(focused.border.width, 0.0F);
  const auto disabled = builtins::text_input::borderless(theme, {Kind::Disabled, false});
  EXPECT_EQ(std::get<Color>(disabled.background), theme.overlay);
  EXPECT_FLOAT_EQ(disabled.value.a, 0.5F);
}

TEST(MarkdownColorsTest, DefaultsUntilPublishedAndSnapshotsStayPut) {
  const auto before = markdown::colors();
  EXPECT_EQ(to_hex(before->link), "#78c8e6");
  EXPECT_FLOAT_EQ(before->link_highlight.a, 0.14F);
  // Copies the colours out of the snapshot, so editing the link leaves the snapshot alone.
  markdown::MarkdownColors changed = *before;
  changed.link = kWhite;
  markdown::publish_colors(changed);
  EXPECT_EQ(markdown::colors()->link, kWhite);
  // A reader holding the earlier snapshot keeps its old link colour, so publishing must replace
  // the colours and not write into them.
  EXPECT_EQ(to_hex(before->link), "#78c8e6");
  // Without this, a repeated run in the same process would find a white link where the test first
  // expects the default.
  markdown::publish_colors(markdown::default_colors());
}

}  // namespace
}  // namespace korvel::theme
