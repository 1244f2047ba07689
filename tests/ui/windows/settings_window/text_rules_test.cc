// The Preferences tab's text rules and choice lists, the nickname rule, and
// how a change is written onto settings read afresh.

#include <gtest/gtest.h>

#include "theme/terminal_palette.h"
#include "ui/windows/settings_window/preferences/text_rules.h"
#include "ui/windows/settings_window/saving.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::settings_window {
namespace {

// An empty optional means the text was refused. Both ends of each range are accepted: 8 to 40 for
// the font size, 20 to 1000 for the line length and 100 to 10,000,000 for the scrollback, with
// blanks around the number ignored.
TEST(SettingsTextRulesTest, NumbersAreTakenOnlyInRange) {
  struct Case {
    const char* text;
    std::optional<float> size;
  } sizes[] = {
      {"8", 8.0F},     {"40", 40.0F},   {"12.5", 12.5F}, {" 13.5 ", 13.5F}, {"+16", 16.0F},
      {"7.5", {}},     {"41", {}},      {"7", {}},       {"nan", {}},       {"NaN", {}},
      {"", {}},        {"16px", {}},    {"1e1", 10.0F},  {"inf", {}},       {"-", {}},
  };
  for (const auto& c : sizes) EXPECT_EQ(parse_font_size(c.text), c.size) << c.text;

  using Length = std::optional<std::optional<std::uint16_t>>;
  // The two optionals say different things. An empty outer one is a refused text, while an outer
  // one holding an empty inner one is an accepted "no fixed length", so "" and "19" must not give
  // equal results.
  struct LengthCase {
    const char* text;
    Length length;
  } lengths[] = {
      {"", std::optional<std::uint16_t>()},  // wrap to the window
      {"   ", std::optional<std::uint16_t>()},
      {"20", std::optional<std::uint16_t>(20)},
      {"1000", std::optional<std::uint16_t>(1000)},
      {"+80", std::optional<std::uint16_t>(80)},
      {"19", {}},
      {"1001", {}},
      {"-80", {}},
      {"70000", {}},  // past 16 bits, not wrapped round
      {"8 0", {}},
  };
  for (const auto& c : lengths) EXPECT_EQ(parse_line_length(c.text), c.length) << c.text;

  // The last text has twenty digits and exceeds 64 bits, so it has to be refused as a failed parse
  // and not cut down to some number in range.
  struct ScrollCase {
    const char* text;
    std::optional<std::uint64_t> lines;
  } scrolls[] = {
      {"99", {}}, {"100", 100}, {"10000000", 10'000'000}, {"10000001", {}}, {" +500 ", 500}, {"99999999999999999999", {}},
  };
  for (const auto& c : scrolls) EXPECT_EQ(parse_scrollback(c.text), c.lines) << c.text;
}

TEST(SettingsTextRulesTest, SeparatorKeepsFourScalarValues) {
  EXPECT_EQ(cut_separator("abcdef"), "abcd");
  EXPECT_EQ(cut_separator(";;"), ";;");
  EXPECT_EQ(cut_separator(""), "");
  // Each of these letters takes two bytes in UTF-8, so a cut after four bytes would leave only two
  // of them.
  EXPECT_EQ(cut_separator("éèêëx"), "éèêë") << "four characters, not four bytes";
  EXPECT_EQ(cut_separator("🙂🙂🙂🙂🙂"), "🙂🙂🙂🙂");
}

TEST(SettingsTextRulesTest, FontListKeepsBuiltInsFirstAndTheCurrentFamilyLast) {
  const auto builtins = builtin_terminal_fonts();
  ASSERT_EQ(builtins.size(), 11U);
  EXPECT_EQ(builtins.front(), "Geist Mono");
  EXPECT_EQ(builtins.back(), "VT323");

  auto list = font_choices(std::nullopt, "Geist Mono");
  EXPECT_EQ(list.size(), 11U) << "before the system's fonts are in, the built-ins only";
  // The 14 are the 11 built-ins, the two installed families that are not built in, and the current
  // family. Lilex adds nothing, being a built-in already, so the installed fonts start at index
  // 11.
  list = font_choices(std::vector<std::string>{"DejaVu Sans Mono", "Lilex", "Noto Mono"}, "My Missing Font");
  ASSERT_EQ(list.size(), 14U);
  EXPECT_EQ(std::count(list.begin(), list.end(), "Lilex"), 1) << "an installed built-in is listed once";
  EXPECT_EQ(list[11], "DejaVu Sans Mono");
  EXPECT_EQ(list[12], "Noto Mono");
  EXPECT_EQ(list[13], "My Missing Font") << "a family not installed comes last";
  EXPECT_EQ(font_choices(std::nullopt, "").size(), 11U) << "an empty family adds nothing";
}

TEST(SettingsTextRulesTest, ThemeListAddsATextThatDiffersOnlyInCase) {
  const auto all = theme::palettes::all();
  auto list = theme_choices("Korvel");
  EXPECT_EQ(list.size(), all.size());
  EXPECT_EQ(list.front(), "Korvel");
  // The list compares names exactly while palette_by_name ignores case. A settings text of
  // "korvel" thus gets an entry of its own and still resolves to the Korvel palette.
  list = theme_choices("korvel");
  ASSERT_EQ(list.size(), all.size() + 1);
  EXPECT_EQ(list.back(), "korvel");
  EXPECT_EQ(theme::palette_by_name("korvel").name, "Korvel");
}

// An empty optional means the nickname is accepted. The two long names have 24 and 25 characters
// and sit on either side of the upper limit, and blanks alone count as no nickname.
TEST(SettingsTextRulesTest, NicknameRule) {
  constexpr std::string_view kRule = "Nickname must be 3-24 characters: letters, digits, '-' or '_'.";
  struct Case {
    const char* nickname;
    std::optional<std::string_view> problem;
  } cases[] = {
      {"", "Enter a nickname."},
      {"   ", "Enter a nickname."},
      {" ada_ ", std::nullopt},  // trimmed first
      {"ab", kRule},
      {"abc", std::nullopt},
      {"a23456789012345678901234", std::nullopt},
      {"a234567890123456789012345", kRule},
      {"adé", kRule},  // an accented letter is outside the rule
      {"a b c", kRule},
      {"Ada-Lovelace_1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(nickname_problem(c.nickname), c.problem) << c.nickname;
}

TEST(SettingsTextRulesTest, AChangeMovesOnlyItsKeysOntoTheFreshSettings) {
  config::Settings fresh;
  fresh.dismissed_upgrade_version = "2.0.0";  // written elsewhere after the window opened
  fresh.api_base_url = "http://elsewhere";
  fresh.theme_tweaks["Dracula"].contrast = 0.5F;
  fresh.theme_tweaks["Korvel"].brightness = 0.25F;

  SettingsChange change;
  change.settings.terminal_font_size = 20.0F;
  change.settings.scrollback_length = 500;  // not among the keys: stays as the file has it
  change.settings.theme_tweaks["Dracula"].saturation = 0.75F;
  change.add(SettingKey::TerminalFontSize);
  // Tweaks travel by palette name and not by key. A named palette with an entry in the copy
  // replaces the fresh entry whole, and one without an entry there is erased from the fresh
  // settings.
  change.tweaked_palettes = {"Dracula", "Korvel"};  // Korvel's entry dropped in the copy
  take_changes(fresh, change);
  EXPECT_EQ(fresh.terminal_font_size, 20.0F);
  // The copy's 500 was never added as a key, so the value the fresh settings already had, here the
  // default, has to remain.
  EXPECT_EQ(fresh.scrollback_length, config::Settings{}.scrollback_length);
  EXPECT_EQ(fresh.dismissed_upgrade_version, "2.0.0");
  EXPECT_EQ(fresh.api_base_url, "http://elsewhere");
  ASSERT_TRUE(fresh.theme_tweaks.contains("Dracula"));
  EXPECT_EQ(fresh.theme_tweaks["Dracula"].saturation, 0.75F);
  EXPECT_EQ(fresh.theme_tweaks["Dracula"].contrast, 0.0F) << "the entry is the copy's whole";
  EXPECT_FALSE(fresh.theme_tweaks.contains("Korvel"));

  SettingsChange typed;
  typed.typing = true;
  typed.add(SettingKey::CommandSeparator);
  SettingsChange more = typed;
  more.settings.raw_line_prefix = "#";
  more.add(SettingKey::RawLinePrefix);
  // Folding joins the keys of both changes and takes the later change's values. The result counts
  // as typing only while both parts do, which is why the next fold ends it.
  fold(typed, more);
  EXPECT_TRUE(typed.has(SettingKey::CommandSeparator));
  EXPECT_TRUE(typed.has(SettingKey::RawLinePrefix));
  EXPECT_EQ(typed.settings.raw_line_prefix, "#");
  EXPECT_TRUE(typed.typing);
  SettingsChange chosen;
  chosen.add(SettingKey::Theme);
  fold(typed, chosen);
  EXPECT_FALSE(typed.typing) << "a change not made by typing is written at once, with what typing left";
  EXPECT_TRUE(typed.has(SettingKey::RawLinePrefix));
}

}  // namespace
}  // namespace korvel::ui::settings_window
