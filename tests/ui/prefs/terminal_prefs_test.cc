/*
 * Checks how settings turn into versioned terminal preferences. from_settings trims and limits the
 * values, apply publishes the result, and current() hands out the published snapshot, whose
 * version tells whether anything that affects drawing has changed. What is published is shared by
 * the whole process, so the tests that call apply end by applying default settings; otherwise the
 * next test would start from leftover values.
 */
#include "ui/prefs/terminal_prefs.h"

#include <gtest/gtest.h>

#include "theme/palette_tweaks.h"

namespace korvel::ui::prefs {
namespace {

TEST(TerminalPrefsTest, FontFamilyIsTrimmedAndInterned) {
  struct Case {
    const char* family;
    const char* expected;
  };
  const Case cases[] = {{"", "Geist Mono"}, {"   ", "Geist Mono"}, {"  Fira Code \t", "Fira Code"}};
  for (const auto& c : cases) {
    config::Settings settings;
    settings.terminal_font_family = c.family;
    EXPECT_EQ(TerminalPrefs::from_settings(settings, 0).font.family, c.expected) << c.family;
  }
  config::Settings settings;
  settings.terminal_font_family = " Fira Code ";
  // Comparing the data pointers, not the text, shows that both results refer to the same stored
  // characters, which must outlive the temporary preferences they were read from.
  EXPECT_EQ(TerminalPrefs::from_settings(settings, 0).font.family.data(),
            TerminalPrefs::from_settings(settings, 0).font.family.data())
      << "one stored copy";
}

TEST(TerminalPrefsTest, SizesAndLineLengthAreLimited) {
  struct Case {
    float size;
    float font_size;
    float line_height;
  };
  // Sizes are held between 8 and 40, and the line height is 1.25 times the limited size, rounded
  // to a whole number: 14 gives 17.5 and so 18, while 13 gives 16.25 and so 16.
  const Case sizes[] = {{6, 8, 10}, {48, 40, 50}, {16, 16, 20}, {17, 17, 21}, {14, 14, 18}, {13, 13, 16}};
  for (const auto& c : sizes) {
    config::Settings settings;
    settings.terminal_font_size = c.size;
    const auto prefs = TerminalPrefs::from_settings(settings, 0);
    EXPECT_EQ(prefs.font_size, c.font_size) << c.size;
    EXPECT_EQ(prefs.line_height, c.line_height) << c.size;
  }
  struct Length {
    std::optional<std::uint16_t> in, out;
  };
  // Lengths are held between 20 and 1000. No length at all stays that way and is not turned into a
  // limit.
  const Length lengths[] = {{5, 20}, {5000, 1000}, {80, 80}, {std::nullopt, std::nullopt}};
  for (const auto& c : lengths) {
    config::Settings settings;
    settings.terminal_line_length = c.in;
    EXPECT_EQ(TerminalPrefs::from_settings(settings, 0).line_length, c.out);
  }
}

TEST(TerminalPrefsTest, ApplyRaisesTheVersionOnlyForDrawingChanges) {
  config::Settings settings;
  apply(settings);
  const auto first = current();
  apply(settings);
  EXPECT_EQ(current()->version, first->version);

  struct Change {
    const char* name;
    void (*edit)(config::Settings&);
    bool raises;
  };
  // The edits pile up in one settings object, so the order of the rows matters: the Nord tweak
  // raises the version because the first row made Nord the theme, while the Dracula tweak touches
  // a palette that is not in use.
  const Change changes[] = {
      {"theme", [](config::Settings& s) { s.theme = "Nord"; }, true},
      {"tweak", [](config::Settings& s) { s.theme_tweaks["Nord"].brightness = 0.5F; }, true},
      {"font", [](config::Settings& s) { s.terminal_font_family = "Other Mono"; }, true},
      {"size", [](config::Settings& s) { s.terminal_font_size = 20; }, true},
      {"line length", [](config::Settings& s) { s.terminal_line_length = 100; }, true},
      {"headers", [](config::Settings& s) { s.hide_pane_headers = false; }, false},
      {"command input",
       [](config::Settings& s) { s.command_input_behavior = config::CommandInputBehavior::Clear; }, false},
      {"tweak of another palette", [](config::Settings& s) { s.theme_tweaks["Dracula"].contrast = 1; }, false},
  };
  for (const auto& c : changes) {
    const auto before = current();
    c.edit(settings);
    apply(settings);
    EXPECT_EQ(current()->version, before->version + (c.raises ? 1 : 0)) << c.name;
    // This compares snapshot pointers. Even a change that keeps the version must be published, or
    // readers would not see the new header and input settings checked below.
    EXPECT_NE(current(), before) << "published on every call: " << c.name;
  }
  EXPECT_FALSE(current()->hide_pane_headers);
  EXPECT_EQ(current()->command_input_behavior, config::CommandInputBehavior::Clear);
  apply(config::Settings{});
}

TEST(TerminalPrefsTest, MarkdownColoursFollowThePalette) {
  const auto& korvel = theme::palettes::korvel();
  const auto colors = markdown_colors(korvel);
  EXPECT_EQ(colors.link, theme::mix(korvel.ansi[6], korvel.foreground, 0.2F));
  EXPECT_EQ(colors.link_highlight, colors.link.with_alpha(0.14F));
  EXPECT_EQ(colors.text, korvel.foreground);
  const auto& nord = theme::palette_by_name("Nord");
  // A palette with an accent uses it for links, in place of the mix expected above.
  EXPECT_EQ(markdown_colors(nord).link, *nord.accent);

  config::Settings settings;
  settings.theme = "Nord";
  apply(settings);
  // apply passes the link colour on to the markdown theme as well, with no further call.
  EXPECT_EQ(theme::markdown::colors()->link, *nord.accent);
  apply(config::Settings{});
}

TEST(TerminalPrefsTest, SnapshotsStayUnchanged) {
  apply(config::Settings{});
  // A reader that holds on to a snapshot keeps its values: apply publishes another object and
  // leaves this one at size 16.
  const auto snapshot = current();
  config::Settings settings;
  settings.terminal_font_size = 30;
  apply(settings);
  EXPECT_EQ(snapshot->font_size, 16.0F);
  EXPECT_EQ(current()->font_size, 30.0F);
  apply(config::Settings{});
}

}  // namespace
}  // namespace korvel::ui::prefs
