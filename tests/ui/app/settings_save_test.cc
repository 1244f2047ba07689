// The settings window's changes as the application writes and applies
// them: only the changed keys go onto the file read afresh (values written
// elsewhere meanwhile stay), the area tables are the application's, an
// unreadable file is never written over and the window says so, typing is
// written once it pauses, and the display preferences follow at once.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/log_capture.h"
#include "ui/app/settings_messages.h"
#include "ui/app/update.h"
#include "ui/prefs/terminal_prefs.h"

namespace korvel::ui::app {
namespace {

namespace sw = settings_window;
namespace fs = std::filesystem;

class SettingsSaveTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config::save_settings(korvel_home(), config::Settings{}));
    (void)update(state, message::SettingsOpened{4});
    ASSERT_TRUE(state.settings_windows.contains(4));
  }
  // The display preferences are the process's: put the earlier ones back.
  void TearDown() override { prefs::detail::publish(saved_prefs); }
  AppTask send(sw::Message m) { return update(state, settings_message(4, std::move(m))); }
  fs::path file() const { return *korvel_home().dir() / "settings.json"; }
  std::string file_text() const {
    std::ifstream in(file());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  config::Settings on_disk() const { return config::load_settings(korvel_home()); }
  static std::string effects(const AppTask& task) {
    std::string out;
    for (const auto& e : task.effects()) out += std::holds_alternative<AppTask::After>(e) ? "After " : "Other ";
    return out;
  }

  Korvel state = test::make_state(false, true, korvel_home());
  std::shared_ptr<const prefs::TerminalPrefs> saved_prefs = prefs::current();
};

TEST_F(SettingsSaveTest, OnlyTheChangedKeyGoesOntoTheFileReadAfresh) {
  // Written by others after the window read its copy.
  config::Settings elsewhere = on_disk();
  elsewhere.dismissed_upgrade_version = "9.9.9";
  elsewhere.scrollback_length = 4242;
  ASSERT_TRUE(config::save_settings(korvel_home(), elsewhere));
  const map::AreaId area{config::parse_uuid("5f0c2d7e-1111-4a4a-9b9b-0123456789ab").value()};
  state.area_prefs.insert_or_assign(area, config::MapAreaPref{area.value, true, {}});

  (void)send(sw::FontSizeInput{"21"});
  EXPECT_EQ(on_disk().terminal_font_size, 16.0F) << "typing a number writes nothing";
  (void)send(sw::FontSizeSubmitted{});
  const config::Settings saved = on_disk();
  EXPECT_EQ(saved.terminal_font_size, 21.0F);
  EXPECT_EQ(saved.dismissed_upgrade_version, "9.9.9");
  EXPECT_EQ(saved.scrollback_length, 4242U) << "a key the window did not change keeps the file's value";
  ASSERT_EQ(saved.disabled_map_areas.size(), 1U);
  EXPECT_EQ(saved.disabled_map_areas.front(), area.value);
  EXPECT_EQ(prefs::current()->font_size, 21.0F) << "applied to the terminal views at once";
  EXPECT_FALSE(state.settings_windows.at(4).save_error);

  (void)send(sw::FontSizeInput{"41"});
  const std::string before = file_text();
  (void)send(sw::FontSizeSubmitted{});
  EXPECT_EQ(file_text(), before) << "a refused Enter writes nothing";
}

TEST_F(SettingsSaveTest, TypingIsWrittenOnceItPauses) {
  AppTask first = send(sw::CommandSeparatorInput{"&"});
  AppTask second = send(sw::CommandSeparatorInput{"&&"});
  EXPECT_EQ(effects(second), "After ");
  EXPECT_EQ(on_disk().command_separator, ";") << "nothing written per keystroke";
  (void)update(state, message::SettingsWriteDue{1});
  EXPECT_EQ(on_disk().command_separator, ";") << "a pause that later typing ended writes nothing";
  (void)update(state, message::SettingsWriteDue{2});
  EXPECT_EQ(on_disk().command_separator, "&&");

  // A choice writes at once, with what typing left unwritten.
  (void)send(sw::RawLinePrefixInput{"#"});
  (void)send(sw::HidePaneHeadersToggled{false});
  EXPECT_EQ(on_disk().raw_line_prefix, "#");
  EXPECT_FALSE(on_disk().hide_pane_headers);

  // Closing the window writes what is still waiting.
  (void)send(sw::RawLinePrefixInput{""});
  (void)update(state, message::WindowClosed{4});
  EXPECT_EQ(on_disk().raw_line_prefix, "") << "an empty prefix is stored like any other";
}

TEST_F(SettingsSaveTest, AnUnreadableFileIsNeverWrittenOver) {
  korvel::test::LogCapture log;
  { std::ofstream(file()) << "{ not json"; }
  (void)send(sw::HidePaneHeadersToggled{false});
  EXPECT_EQ(file_text(), "{ not json");
  EXPECT_FALSE(fs::exists(file().string() + ".bad"));
  const auto& error = state.settings_windows.at(4).save_error;
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("not saved"), std::string::npos) << *error;
  EXPECT_NE(log.text().find("failed to save settings: "), std::string::npos);
  EXPECT_FALSE(prefs::current()->hide_pane_headers) << "the change still takes effect in the running program";

  { std::ofstream(file()) << "{}"; }
  (void)send(sw::HidePaneHeadersToggled{true});
  EXPECT_FALSE(state.settings_windows.at(4).save_error) << "the next good save clears the line";
}

TEST_F(SettingsSaveTest, TheAutomaticCheckFlagReachesTheAccount) {
  (void)send(sw::AutoUpdateCheckToggled{false});
  EXPECT_FALSE(state.account.auto_check_for_updates());
  EXPECT_FALSE(on_disk().auto_check_for_updates);
}

}  // namespace
}  // namespace korvel::ui::app
