/*
 * Covers the settings file from loading and saving to the values inside it. Loading never fails:
 * it returns a Settings record, and trouble shows only as a warning on stderr, so these tests
 * capture what is printed. Saving can fail, and it keeps an unreadable file under another name
 * before replacing it, whereas the writers of a single key refuse such a file outright. The
 * remaining tests need no home and check the JSON given to scripts, the time format and the UUID
 * format.
 */
#include "core/config/settings.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "support/temp_home.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The home starts without a settings.json, and each test plants or saves its own.
class SettingsTest : public test::TempHome {
 protected:
  fs::path settings_path() const { return home() / "settings.json"; }

  // Loads with stderr captured; returns the record and what was printed.
  std::pair<Settings, std::string> load_capturing() {
    ::testing::internal::CaptureStderr();
    // The load must sit between starting and collecting the capture. GoogleTest allows one stderr
    // capture at a time, so a test must not call this while its own capture is running.
    Settings s = load_settings(korvel_home());
    return {s, ::testing::internal::GetCapturedStderr()};
  }
};

// Compares byte for byte with a fixture, so changing a default, a key's order or the formatting
// means changing the fixture as well.
TEST_F(SettingsTest, DefaultsAreWrittenExactlyAsTheGoldenFile) {
  ASSERT_TRUE(save_settings(korvel_home(), Settings{}));
  EXPECT_EQ(test::read_text_file(settings_path()),
            test::read_text_file(fs::path(KORVEL_FIXTURES_DIR) / "config" / "default_settings.json"));
}

// A missing file is the normal first start, not an error, which is why it differs from an empty
// file: that one warns.
TEST_F(SettingsTest, MissingFileGivesDefaultsSilentlyAndCreatesNothing) {
  auto [s, err] = load_capturing();
  EXPECT_EQ(s, Settings{});
  EXPECT_THAT(err, IsEmpty());
  EXPECT_FALSE(fs::exists(settings_path()));
}

// The check is a plain function pointer, so a lambda used in a row must not capture anything.
struct LoadCase {
  const char* name;
  std::string text;
  bool warns;
  void (*check)(const Settings&);
};

void expect_defaults(const Settings& s) { EXPECT_EQ(s, Settings{}); }

// A file is taken whole or not at all: the row with a bad command_input_behavior also sets the
// theme to "Dusk", yet expects pure defaults. Unknown keys and nulls are tolerated without a
// warning. 70000 is above 65535, the largest 16-bit value, and 1e400 is too large for a double.
// The nesting row checks that deep input is refused rather than exhausting the stack.
TEST_F(SettingsTest, TolerantLoad) {
  const LoadCase cases[] = {
      {"empty file", "", true, expect_defaults},
      {"whitespace only", " \n\t ", true, expect_defaults},
      {"empty object", "{}", false, expect_defaults},
      {"unknown key", R"({"future_key": [1, {"x": 2}], "theme": "Dusk"})", false,
       [](const Settings& s) { EXPECT_EQ(s.theme, "Dusk"); }},
      {"bad command_input_behavior", R"({"theme": "Dusk", "command_input_behavior": "selectAll"})", true,
       expect_defaults},
      {"map_area_pref without updated_at",
       R"({"map_area_prefs": [{"area_id": "0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1", "disabled": true}]})", true,
       expect_defaults},
      {"terminal_line_length out of u16", R"({"terminal_line_length": 70000})", true, expect_defaults},
      {"negative scrollback_length", R"({"scrollback_length": -1})", true, expect_defaults},
      {"duplicate key", R"({"theme": "A", "theme": "B"})", true, expect_defaults},
      {"boolean as integer", R"({"hide_pane_headers": 1})", true, expect_defaults},
      {"trailing garbage", "{} {}", true, expect_defaults},
      {"not UTF-8", "{\"theme\": \"\xff\"}", true, expect_defaults},
      {"infinite font size", R"({"terminal_font_size": 1e400})", true, expect_defaults},
      {"hostile nesting", std::string(100000, '[') + std::string(100000, ']'), true, expect_defaults},
      {"logging as empty object", R"({"logging": {}})", false,
       [](const Settings& s) { EXPECT_EQ(s.logging, (LoggingSettings{true, false})); }},
      {"nulls read as absent", R"({"terminal_line_length": null, "api_base_url": null})", false, expect_defaults},
      {"integer font size", R"({"terminal_font_size": 13})", false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_font_size, 13.0f); }},
      {"record as array", R"([5, null, null, false])", false,
       [](const Settings& s) {
         // An array fills the fields by position: 5 is the first field, the two nulls leave theirs
         // at the default, and false lands on the fourth, auto_check_for_updates. Fields past the
         // end keep their defaults too.
         EXPECT_EQ(s.scrollback_length, 5u);
         EXPECT_FALSE(s.auto_check_for_updates);
         EXPECT_EQ(s.theme, "Korvel");
       }},
      {"empty theme tweak", R"({"theme_tweaks": {"Dusk": {}}})", false,
       [](const Settings& s) { EXPECT_EQ(s.theme_tweaks.at("Dusk"), ThemeTweaks{}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row overwrites the file left by the one before, so rows do not depend on each other.
    test::write_text_file(settings_path(), c.text);
    auto [s, err] = load_capturing();
    if (c.warns) {
      EXPECT_THAT(err, HasSubstr("Warning: Failed to load settings, using defaults: "));
    } else {
      EXPECT_THAT(err, IsEmpty());
    }
    c.check(s);
    // Holds for broken texts as well: a bad file is set aside by a later save, not by the load.
    EXPECT_EQ(test::read_text_file(settings_path()), c.text) << "loading must not touch the file";
  }
}

TEST_F(SettingsTest, ParseErrorsSayWhatFailed) {
  test::write_text_file(settings_path(), "  ");
  EXPECT_THAT(load_capturing().second, HasSubstr("Failed to parse settings.json"));

  // Repeated keys are caught inside nested records too, not just at the top level.
  auto dup = parse_settings(R"({"logging": {"enabled": true, "enabled": false}})");
  ASSERT_FALSE(dup);
  EXPECT_THAT(dup.error().message(), HasSubstr("duplicate field `enabled`"));

  auto range = parse_settings(R"({"terminal_line_length": 70000})");
  ASSERT_FALSE(range);
  // The message must give both the field and the offending number, so that a user can find it in
  // the file.
  EXPECT_THAT(range.error().message(), HasSubstr("terminal_line_length"));
  EXPECT_THAT(range.error().message(), HasSubstr("70000"));

  auto missing = parse_settings(R"({"map_area_prefs": [{"disabled": true}]})");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), HasSubstr("missing field `area_id`"));
}

TEST_F(SettingsTest, FullRecordRoundTripsAndOptionalKeysFollowTheirRules) {
  // Sets values away from their defaults so that a field lost in writing or reading shows up in
  // the final comparison.
  Settings s;
  s.scrollback_length = 5000;
  s.api_base_url = "https://example.test/api";
  s.dismissed_upgrade_version = "0.5.0";
  s.terminal_font_size = 13.5f;
  s.terminal_line_length = 120;
  // 0.1f has no exact binary form, so the final equality also proves that the number is written
  // with enough digits to read back as the same float.
  s.theme_tweaks["Dusk"] = ThemeTweaks{0.25f, -0.5f, 0.1f, 1.0f, {{"ansi1", "#ff0000"}}};
  s.theme_tweaks["Plain"] = ThemeTweaks{};
  s.command_separator = "|";
  s.raw_line_prefix = "#";
  s.command_input_behavior = CommandInputBehavior::Clear;
  // Given in upper case and expected in lower case in the file, as the UUID is kept as a value and
  // not as text.
  auto id = parse_uuid("0E4C1C6E-7AC2-4C4A-9A55-4AD7C2F3B0A1");
  ASSERT_TRUE(id);
  s.disabled_map_areas = {*id};
  // 12:30:45.250 at two hours ahead of UTC is 10:30:45.250Z, the form the file must hold.
  auto when = parse_rfc3339("2026-03-01T12:30:45.250+02:00");
  ASSERT_TRUE(when);
  s.map_area_prefs = {MapAreaPref{*id, true, *when}};
  s.logging.log_raw = true;
  ASSERT_TRUE(save_settings(korvel_home(), s));

  const std::string text = test::read_text_file(settings_path());
  EXPECT_THAT(text, HasSubstr(R"("area_id": "0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1")"));
  EXPECT_THAT(text, HasSubstr(R"("updated_at": "2026-03-01T10:30:45.250Z")"));
  EXPECT_THAT(text, HasSubstr(R"("terminal_font_size": 13.5,)"));
  // An empty tweak comes back with its four amounts and without overrides.
  EXPECT_THAT(text, HasSubstr("\"Plain\": {\n      \"background\": 0.0,\n      \"brightness\": 0.0,\n      "
                              "\"contrast\": 0.0,\n      \"saturation\": 0.0\n    }"));
  // This key was not set above, and an unset value must be left out instead of being written as
  // null.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("fallback_scramble_phrase")));

  auto [loaded, err] = load_capturing();
  EXPECT_THAT(err, IsEmpty());
  EXPECT_EQ(loaded, s) << debug_string(loaded);
}

TEST_F(SettingsTest, UnknownKeysAndNullsDisappearAtTheNextSave) {
  test::write_text_file(settings_path(), R"({"future_key": 1, "api_base_url": null, "terminal_line_length": null})");
  // Loading keeps only what the record knows, so saving that record drops the unknown key and the
  // nulls and gives the same bytes as plain defaults.
  ASSERT_TRUE(save_settings(korvel_home(), load_settings(korvel_home())));
  EXPECT_EQ(test::read_text_file(settings_path()),
            test::read_text_file(fs::path(KORVEL_FIXTURES_DIR) / "config" / "default_settings.json"));
}

// The load only warns and names the copy; the save that follows makes it. Without that copy,
// saving the defaults returned for a broken file would destroy the user's text.
TEST_F(SettingsTest, UnreadableFileIsKeptAsBadBeforeASaveReplacesIt) {
  const std::string broken = R"({"theme": "Mine", "terminal_line_length": 70000})";
  test::write_text_file(settings_path(), broken);
  auto [s, err] = load_capturing();
  EXPECT_EQ(s, Settings{});
  EXPECT_THAT(err, HasSubstr("settings.json.bad"));

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(save_settings(korvel_home(), s));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::read_text_file(home() / "settings.json.bad"), broken);
  // The new settings.json is readable again, so the broken text now lives only in the copy.
  EXPECT_EQ(load_settings(korvel_home()), Settings{});

  // A readable file is simply replaced.
  fs::remove(home() / "settings.json.bad");
  // The earlier copy was removed first, so finding none afterwards shows that replacing a readable
  // file makes no copy.
  ASSERT_TRUE(save_settings(korvel_home(), Settings{}));
  EXPECT_FALSE(fs::exists(home() / "settings.json.bad"));
}

// A second broken file, after the first was kept, gets a name of its own.
TEST_F(SettingsTest, EveryBrokenFileIsKeptUnderItsOwnName) {
  for (int i = 0; i < 3; ++i) {
    // Each round breaks the file that the previous save had just made readable.
    test::write_text_file(settings_path(), fmt::format("broken {}", i));
    auto [loaded, err] = load_capturing();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(save_settings(korvel_home(), loaded));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    // The first copy has no number and the later ones count from 1: .bad, .bad.1, .bad.2. No copy
    // may overwrite an earlier one.
    const fs::path kept = home() / (i == 0 ? std::string("settings.json.bad") : fmt::format("settings.json.bad.{}", i));
    EXPECT_EQ(warning, fmt::format("Warning: Kept the unreadable settings file as {}\n", kept.string()));
    EXPECT_EQ(test::read_text_file(kept), fmt::format("broken {}", i));
  }
}

// A FIFO or a device where settings.json should be: defaults and a warning,
// never a hang or an exception out of a loader that cannot fail.
TEST_F(SettingsTest, SpecialFilesLoadAsDefaultsWithAWarning) {
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(settings_path().c_str(), 0600), 0);
  auto [from_fifo, fifo_err] = load_capturing();
  EXPECT_EQ(from_fifo, Settings{});
  // Cuts the text at " (", where the detail in brackets begins, and compares only the stable part
  // before it.
  EXPECT_EQ(fifo_err.substr(0, fifo_err.find(" (")),
            fmt::format("Warning: Failed to load settings, using defaults: Failed to read settings.json at {}",
                        settings_path().string()));
  // Saving cannot replace whatever stands at the path: only a regular file is acceptable, and the
  // refusal must reach the caller as an error.
  auto refused = save_settings(korvel_home(), Settings{});
  ASSERT_FALSE(refused.has_value()) << "a FIFO is not replaced";
  EXPECT_EQ(refused.error().full(),
            fmt::format("Failed to write settings.json at {}: not a regular file", settings_path().string()));
  fs::remove(settings_path());

  // /dev/zero opens without trouble but never reaches an end, so a loader that read until end of
  // file would not return.
  fs::create_symlink("/dev/zero", settings_path());
  auto [from_zero, zero_err] = load_capturing();
  EXPECT_EQ(from_zero, Settings{});
  EXPECT_THAT(zero_err, HasSubstr("Failed to read settings.json"));
}

// A settings.json that is a link into the user's dotfiles stays a link.
TEST_F(SettingsTest, SavingWritesThroughALink) {
  const fs::path real = home() / "dotfiles-settings.json";
  test::write_text_file(real, "{}");
  // A save that renamed a new file over the path would replace the link itself. The checks below
  // therefore ask both that the link remains and that its target holds the new theme.
  fs::create_symlink(real, settings_path());
  Settings s;
  s.theme = "Mine";
  ASSERT_TRUE(save_settings(korvel_home(), s));
  EXPECT_TRUE(fs::is_symlink(settings_path()));
  EXPECT_EQ(load_settings(korvel_home()).theme, "Mine");
  EXPECT_THAT(test::read_text_file(real), HasSubstr("\"Mine\""));
}

TEST_F(SettingsTest, UpdateCheckSeedOverridesUntilCleared) {
  Settings stored;
  stored.auto_check_for_updates = true;
  ASSERT_TRUE(save_settings(korvel_home(), stored));

  // The stored value is true, so reading false shows that the seed wins; the line break after the
  // digit is ignored.
  test::write_text_file(home() / "update-check-seed", "0\n");
  EXPECT_FALSE(load_settings(korvel_home()).auto_check_for_updates);
  EXPECT_FALSE(load_settings(korvel_home()).auto_check_for_updates) << "loading never consumes the seed";

  // Text that is neither 0 nor 1 is ignored, which leaves the stored value, true, in force.
  test::write_text_file(home() / "update-check-seed", "yes");
  EXPECT_TRUE(load_settings(korvel_home()).auto_check_for_updates);

  // The stored value is turned to false so that the seed " 1 ", blanks and all, is what makes the
  // next load give true.
  stored.auto_check_for_updates = false;
  ASSERT_TRUE(save_settings(korvel_home(), stored));
  test::write_text_file(home() / "update-check-seed", " 1 ");
  EXPECT_TRUE(load_settings(korvel_home()).auto_check_for_updates);

  clear_update_check_seed(korvel_home());
  EXPECT_FALSE(fs::exists(home() / "update-check-seed"));
  // With the seed gone the stored false shows again, so the seed had only covered it and not
  // changed it.
  EXPECT_FALSE(load_settings(korvel_home()).auto_check_for_updates);
  clear_update_check_seed(korvel_home());  // already gone: silent success
}

TEST_F(SettingsTest, DismissingTheSigninBannerRecordsTheVersion) {
  // Takes no version argument: the value recorded is fixed in the code under test, and this test
  // must follow when it changes.
  ASSERT_TRUE(set_dismissed_signin_banner_version(korvel_home()));
  EXPECT_EQ(load_settings(korvel_home()).dismissed_signin_banner_version, "0.4.1");
}

// A writer of one key never replaces a file it could not read: the user's
// text stays in place, not only as a .bad copy.
TEST_F(SettingsTest, OneKeyWritersRefuseAFileTheyCannotRead) {
  const std::string broken = R"({"theme": "Mine", "scrollback_length": -1})";
  test::write_text_file(settings_path(), broken);
  ::testing::internal::CaptureStderr();
  // Both writers run against the same broken file, and their warnings are captured only to keep
  // the test output quiet.
  const Status banner = set_dismissed_signin_banner_version(korvel_home());
  const Status other = update_settings(korvel_home(), [](Settings& s) { s.theme = "Nord"; });
  ::testing::internal::GetCapturedStderr();
  for (const Status* st : {&banner, &other}) {
    ASSERT_FALSE(*st);
    EXPECT_THAT(st->error().message(), HasSubstr("could not be read"));
  }
  EXPECT_EQ(test::read_text_file(settings_path()), broken);
  // Unlike save_settings, these writers stop before anything is replaced, so there is nothing to
  // keep a copy of.
  EXPECT_FALSE(fs::exists(home() / "settings.json.bad"));

  test::write_text_file(settings_path(), R"({"theme": "Mine"})");
  // On a readable file the change is applied to the loaded record and then saved, so the theme set
  // earlier must survive.
  ASSERT_TRUE(update_settings(korvel_home(), [](Settings& s) { s.scrollback_length = 5; }));
  const Settings after = load_settings(korvel_home());
  EXPECT_EQ(after.theme, "Mine");
  EXPECT_EQ(after.scrollback_length, 5U);
}

TEST(ScriptSettingsTest, CarriesTheScriptVisibleSubsetInOrder) {
  Settings s;
  s.terminal_line_length = 80;
  s.command_input_behavior = CommandInputBehavior::SelectAll;
  // The palette is not part of Settings, so it is empty after the conversion and its key is
  // missing until one is assigned.
  ScriptSettings script = ScriptSettings::from(s);
  EXPECT_FALSE(script.palette);
  // Keys are in camel case and their order is fixed. The raw literal holds four backslashes, which
  // JSON reads as a prefix of two.
  EXPECT_EQ(dump_json(script.to_json()),
            R"({"commandSeparator":";","rawLinePrefix":"\\\\","scrollbackLength":100000,)"
            R"("terminalFontFamily":"Geist Mono","terminalFontSize":16.0,"terminalLineLength":80,)"
            R"("theme":"Korvel","commandInputBehavior":"selectAll"})");

  ScriptPalette palette;
  palette.ansi[1] = {0xAB, 0x01, 0xFF};
  palette.input_background = {1, 2, 3};
  script.palette = palette;
  // An empty optional must drop its key from the JSON rather than give a null.
  script.terminal_line_length.reset();
  const Json json = script.to_json();
  EXPECT_FALSE(json.contains("terminalLineLength"));
  const Json& p = json.at("palette");
  // Collects the keys as iterated, so this fails if the JSON type sorts them instead of keeping
  // insertion order. "accent" is absent because it has not been set.
  std::vector<std::string> keys;
  for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("ansi", "foreground", "background", "echo", "warn", "output", "selection",
                                           "inputBackground"));
  // Each channel becomes two lower-case hex digits with a leading zero where needed: 0xAB, 0x01,
  // 0xFF give "ab01ff".
  EXPECT_EQ(p.at("ansi").at(1), "#ab01ff");
  EXPECT_EQ(p.at("inputBackground"), "#010203");

  palette.accent = PaletteColor{0, 0x80, 0};
  EXPECT_EQ(script_palette_to_json(palette).at("accent"), "#008000");
}

TEST(SettingsValuesTest, TimesReadAnyOffsetAndWriteUtcWithMinimalFraction) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: rejected
  } cases[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.5Z", "2026-01-02T03:04:05.500Z"},
      {"2026-01-02T03:04:05.000001Z", "2026-01-02T03:04:05.000001Z"},
      {"2026-01-02T03:04:05.123456789Z", "2026-01-02T03:04:05.123456789Z"},
      {"2026-01-02T03:04:05.000Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02T01:00:00-03:30", "2026-01-02T04:30:00Z"},
      {"2026-01-01t00:30:00+01:00", "2025-12-31T23:30:00Z"},
      {"2026-02-30T00:00:00Z", nullptr},
      {"2026-01-02T03:04:05", nullptr},
      {"2026-01-02T24:00:00Z", nullptr},
      {"2026-01-02", nullptr},
      {"", nullptr},
      // Outside the nanosecond span: refused, never wrapped into it.
      {"2300-01-01T00:00:00Z", nullptr},
      {"1600-01-01T00:00:00Z", nullptr},
      {"2262-04-11T00:00:00Z", "2262-04-11T00:00:00Z"},
      {"1678-01-01T00:00:00Z", "1678-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto t = parse_rfc3339(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(t);
    } else {
      ASSERT_TRUE(t) << t.error().message();
      // Comparing the formatted text checks the parser and the writer in one step.
      EXPECT_EQ(format_rfc3339(*t), c.out);
    }
  }
}

// Upper case, missing hyphens, braces and the urn:uuid: prefix are accepted in reading, but one
// value has one written form, so stored ids can be compared as text.
TEST(SettingsValuesTest, UuidsReadTheUsualFormsAndWriteLowerHyphenated) {
  const char* canonical = "0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1";
  for (const char* in : {"0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1", "0E4C1C6E7AC24C4A9A554AD7C2F3B0A1",
                         "{0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1}", "urn:uuid:0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a1"}) {
    auto id = parse_uuid(in);
    ASSERT_TRUE(id) << in;
    EXPECT_EQ(format_uuid(*id), canonical);
  }
  // The bad inputs are empty, one digit short, with an underscore in place of a hyphen, and with
  // "g", which is not a hex digit.
  for (const char* in : {"", "0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0a", "0e4c1c6e_7ac2-4c4a-9a55-4ad7c2f3b0a1",
                         "0e4c1c6e-7ac2-4c4a-9a55-4ad7c2f3b0ag"}) {
    EXPECT_FALSE(parse_uuid(in)) << in;
  }
}

}  // namespace
}  // namespace korvel::config
