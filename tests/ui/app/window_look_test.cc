/*
 * Checks the title, kind and theme of a window, all found from its id by looking at which of the
 * state's window maps holds it. The theme also depends on the current preferences, which are
 * shared by the whole process, so a test chooses its palette before it asks for a theme. Main
 * windows follow the palette; the other kinds keep the built-in look.
 */
#include "ui/app/window_look.h"

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "core/config/settings.h"
#include "theme/terminal_palette.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

class WindowLookTest : public ::testing::Test {
 protected:
  // Ids 1 to 4 are one window of each kind. Id 99 is never added and serves the tests as an
  // unknown window.
  void SetUp() override {
    auto handles = state_.account.handles();
    state_.main_windows.emplace(1, KorvelWindow(1, handles, state_.home));
    state_.automations_windows.emplace(2, AutomationsWindow{std::make_shared<const std::string>("dune"), 1});
    state_.map_editor_windows.emplace(3, MapEditorWindow{});
    state_.settings_windows.emplace(4, SettingsWindow(test::scratch_home()));
  }
  // Preferences outlive the fixture, so the defaults are put back for the next test.
  void TearDown() override { prefs::apply(config::Settings{}); }

  static void use_theme(const char* name) {
    config::Settings settings;
    settings.theme = name;
    prefs::apply(settings);
  }

  Korvel state_ = test::make_state();
};

TEST_F(WindowLookTest, Titles) {
  EXPECT_EQ(title(state_, 1), "korvel");
  EXPECT_EQ(title(state_, 2), "korvel automations - dune");
  EXPECT_EQ(title(state_, 3), "korvel map editor");
  EXPECT_EQ(title(state_, 4), "korvel settings");
  EXPECT_EQ(title(state_, 99), "korvel");
  EXPECT_EQ(window_kind(state_, 99), WindowKind::Unknown);
}

TEST_F(WindowLookTest, DefaultPaletteOnlyRecoloursBackgrounds) {
  use_theme("Korvel");
  const theme::TerminalPalette& palette = theme::palettes::korvel();
  // This flag decides how far a palette reaches; the expectations below hold only while it is off.
  ASSERT_FALSE(palette.app_theme);
  const theme::Theme built_in = theme::korvel();
  const theme::Theme main = theme(state_, 1);
  EXPECT_EQ(main.background, palette.background);
  EXPECT_EQ(main.input_background, palette.input_background);
  EXPECT_EQ(main.text, built_in.text);
  EXPECT_EQ(main.border, built_in.border);
  EXPECT_EQ(main.accent, built_in.accent);
}

TEST_F(WindowLookTest, OtherPalettesRecolourSurfacesBordersTextAndSignalColours) {
  use_theme("Dracula");
  const theme::TerminalPalette& p = theme::palette_by_name("Dracula");
  ASSERT_TRUE(p.app_theme);
  const theme::Theme main = theme(state_, 1);
  EXPECT_EQ(main.background, p.background);
  // Surface, highlight and border are the same mix of background and foreground with growing
  // weights: 0.05, 0.14 and 0.18.
  EXPECT_EQ(main.surface, theme::mix(p.background, p.foreground, 0.05F));
  EXPECT_EQ(main.border, theme::mix(p.background, p.foreground, 0.18F));
  EXPECT_EQ(main.highlight, theme::mix(p.background, p.foreground, 0.14F));
  EXPECT_EQ(main.overlay, p.background.with_alpha(0.9F));
  EXPECT_EQ(main.text, p.foreground);
  EXPECT_EQ(main.accent, p.accent.value_or(p.foreground));
  // Success and danger take entries 2 and 1 of the palette, the ANSI green and red.
  EXPECT_EQ(main.success, p.ansi[2]);
  EXPECT_EQ(main.danger, p.ansi[1]);
}

TEST_F(WindowLookTest, APaletteWithoutAccentUsesItsForeground) {
  use_theme("Dracula");
  // Works on copies of the preferences and the palette, so the shared originals keep their accent,
  // and then publishes the changed copy.
  auto prefs = std::make_shared<prefs::TerminalPrefs>(*prefs::current());
  auto palette = std::make_shared<theme::TerminalPalette>(*prefs->palette);
  palette->accent.reset();
  prefs->palette = palette;
  prefs::detail::publish(prefs);
  EXPECT_EQ(theme(state_, 1).accent, palette->foreground);
}

TEST_F(WindowLookTest, OtherWindowsKeepTheBuiltInThemeWithDarkBorders) {
  use_theme("Dracula");
  const theme::Theme built_in = theme::korvel();
  // The unknown id 99 is treated like the windows that are not main windows.
  for (WindowId id : {2U, 3U, 4U, 99U}) {
    const theme::Theme t = theme(state_, id);
    EXPECT_EQ(t.border, theme::Color::from_rgb24(0x232323)) << id;
    EXPECT_EQ(t.background, built_in.background) << id;
    EXPECT_EQ(t.text, built_in.text) << id;
  }
}

}  // namespace
}  // namespace korvel::ui::app
