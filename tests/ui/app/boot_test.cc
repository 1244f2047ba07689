/*
 * Starts the application through init in a temporary home and checks both halves of the result:
 * the state, and the task still to be run. Tests with existing files write them before init, since
 * that call reads them, then look at the state, the process-wide terminal preferences and what is
 * left on disk. Input that cannot be read has to end in defaults plus one startup warning, with
 * the disk content untouched.
 */
#include "ui/app/boot.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "core/config/settings.h"
#include "support/temp_home.h"
#include "ui/app/update.h"
#include "ui/prefs/terminal_prefs.h"

namespace korvel::ui::app {

using window_kit::WindowOpened;
namespace {

namespace fs = std::filesystem;
using BootTest = korvel::test::TempHome;
using korvel::test::read_text_file;
using korvel::test::write_text_file;

constexpr const char* kAreaA = "0a0a0a0a-0000-4000-8000-000000000001";
constexpr const char* kAreaB = "0a0a0a0a-0000-4000-8000-000000000002";

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID, as both
// constants are.
map::AreaId area(const char* text) { return map::AreaId{*config::parse_uuid(text)}; }

TEST_F(BootTest, FreshHomeOpensTheFirstMainWindowWithDefaults) {
  Booted booted = init(korvel_home());
  // Besides the window, the update check (automatic checks are on by default).
  EXPECT_EQ(test::describe(booted.task),
            (std::vector<std::string>{"open 1024x768 min 640x400 frameless", "await 0"}));
  // Answers the task at index 0, the window opening, as if window 1 had opened; the id must come
  // back in the message.
  const Message opened = test::reply_of(booted.task, 0, WindowOpened{1});
  EXPECT_EQ(std::get<message::MainWindowOpened>(opened).window, 1U);

  const Korvel& s = booted.state;
  EXPECT_TRUE(s.main_windows.empty());  // adopted when the window reports open
  EXPECT_TRUE(s.sessions.sessions().empty());
  EXPECT_TRUE(s.area_prefs.empty());
  EXPECT_TRUE(s.map_scopes.areas.empty());
  EXPECT_TRUE(s.startup_warnings.empty());
  EXPECT_FALSE(s.account.snapshot()->signed_in);
  EXPECT_TRUE(s.account.auto_check_for_updates());
  // Nothing is written to a fresh home by starting.
  EXPECT_FALSE(fs::exists(home() / "settings.json"));
  EXPECT_FALSE(fs::exists(home() / "map-scopes.json"));
}

TEST_F(BootTest, ExistingHomeAppliesSettingsPreferencesAndScopes) {
  // The doubled braces are fmt escapes and reach the file as single ones.
  write_text_file(home() / "settings.json",
                  fmt::format(R"({{"theme": "Dracula", "auto_check_for_updates": false,
                                  "disabled_map_areas": ["{}", "{}"]}})",
                              kAreaA, kAreaB));
  write_text_file(home() / "map-scopes.json",
                  fmt::format(R"({{"atlases": {{}}, "areas": {{"{}": {{"entries": ["dune"]}}}}, "seen_atlases": []}})",
                              kAreaA));
  Booted booted = init(korvel_home());
  const Korvel& s = booted.state;
  EXPECT_EQ(prefs::current()->palette->name, "Dracula");
  EXPECT_FALSE(s.account.auto_check_for_updates());
  // The older list of disabled areas becomes preferences changed at the epoch.
  ASSERT_EQ(s.area_prefs.size(), 2U);
  // A value-initialized time is the epoch, so a dated change from the service counts as newer than
  // these entries.
  EXPECT_EQ(s.area_prefs.at(area(kAreaA)).updated_at, config::UtcTime{});
  EXPECT_TRUE(s.area_prefs.at(area(kAreaB)).disabled);
  EXPECT_EQ(s.disabled_areas, (config::AreaIdSet{area(kAreaA), area(kAreaB)}));
  EXPECT_EQ(s.map_scopes.area_entries(area(kAreaA)), config::HostKeySet{"dune"});
  EXPECT_TRUE(s.startup_warnings.empty());
}

TEST_F(BootTest, PreferencesListWinsOverTheOlderDisabledList) {
  // Area A stands just in the older list and area B twice in the newer one. One entry, for B, must
  // remain: the lists are not merged.
  write_text_file(home() / "settings.json",
                  fmt::format(R"({{"disabled_map_areas": ["{0}"],
                                  "map_area_prefs": [
                                    {{"area_id": "{1}", "disabled": true, "updated_at": "2026-01-01T00:00:00Z"}},
                                    {{"area_id": "{1}", "disabled": false, "updated_at": "2026-02-01T00:00:00Z"}}]}})",
                              kAreaA, kAreaB));
  Booted booted = init(korvel_home());
  ASSERT_EQ(booted.state.area_prefs.size(), 1U);
  EXPECT_FALSE(booted.state.area_prefs.at(area(kAreaB)).disabled);  // the later element replaces the earlier
  // B ends up enabled and A is dropped with the older list, so the derived set has nothing to
  // hold.
  EXPECT_TRUE(booted.state.disabled_areas.empty());
}

TEST_F(BootTest, UnreadableSettingsStartWithDefaultsAndAreKeptAside) {
  // The text stops before a value, so parsing fails although the theme ahead of it is complete;
  // the palette below shows that no part is salvaged.
  const std::string broken = R"({"theme": "Dracula", "scrollback_length": )";
  write_text_file(home() / "settings.json", broken);
  Booted booted = init(korvel_home());
  EXPECT_EQ(prefs::current()->palette->name, "Korvel");
  ASSERT_EQ(booted.state.startup_warnings.size(), 1U);
  EXPECT_NE(booted.state.startup_warnings[0].find("Your settings could not be read"), std::string::npos);
  // Starting leaves the file alone...
  EXPECT_EQ(read_text_file(home() / "settings.json"), broken);
  // ...and the first save keeps it beside the new one.
  ASSERT_TRUE(config::save_settings(korvel_home(), config::load_settings(korvel_home())));
  EXPECT_EQ(read_text_file(home() / "settings.json.bad"), broken);
}

TEST_F(BootTest, UnreadableMapScopesStartEmptyAndAreReported) {
  // This is well-formed JSON with a number where the areas object belongs, so a wrong shape is
  // reported like a syntax error.
  write_text_file(home() / "map-scopes.json", "{\"areas\": 3}");
  Booted booted = init(korvel_home());
  EXPECT_TRUE(booted.state.map_scopes.areas.empty());
  ASSERT_EQ(booted.state.startup_warnings.size(), 1U);
  EXPECT_NE(booted.state.startup_warnings[0].find("Your map scopes could not be read"), std::string::npos);
  EXPECT_EQ(read_text_file(home() / "map-scopes.json"), "{\"areas\": 3}");
}

TEST_F(BootTest, ASettingsPathThatIsADirectoryIsReported) {
  // The path exists but cannot be read as a file, which must not pass for a fresh home without
  // settings.
  fs::create_directories(home() / "settings.json");
  Booted booted = init(korvel_home());
  EXPECT_EQ(booted.state.startup_warnings.size(), 1U);
  EXPECT_TRUE(fs::is_directory(home() / "settings.json"));
}

}  // namespace
}  // namespace korvel::ui::app
