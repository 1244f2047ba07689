#pragma once

// What a settings change hands the application: the window's working copy
// and which of its keys the user changed. The application writes only
// those keys onto the settings it reads afresh, so a value written
// elsewhere while the window was open (the skipped upgrade version, the
// dismissed banner, the service address) is never overwritten by the copy
// the window read when it opened.

#include <bitset>
#include <cstdint>
#include <set>
#include <string>

#include "core/config/settings.h"

namespace korvel::ui::settings_window {

// The keys the Preferences tab edits; theme tweaks go by palette name.
enum class SettingKey : std::uint8_t {
  TerminalFontFamily,
  TerminalFontSize,
  TerminalLineLength,
  Theme,
  ScrollbackLength,
  HidePaneHeaders,
  CommandSeparator,
  RawLinePrefix,
  CommandInputBehavior,
  SessionLogs,
  RawLogs,
  AdvancedScripting,
  AutoCheckForUpdates,
  Count,
};

struct SettingsChange {
  config::Settings settings;  // the working copy after the change
  std::bitset<static_cast<std::size_t>(SettingKey::Count)> keys;
  // Palette names whose `theme_tweaks` entry is taken from the copy, or
  // dropped where the copy has none.
  std::set<std::string> tweaked_palettes;
  // Made by typing (one per keystroke): the write may wait for the next.
  bool typing = false;

  [[nodiscard]] bool has(SettingKey key) const { return keys.test(static_cast<std::size_t>(key)); }
  void add(SettingKey key) { keys.set(static_cast<std::size_t>(key)); }
  friend bool operator==(const SettingsChange&, const SettingsChange&) = default;
};

// Writes the change's keys from its copy onto `onto`; nothing else moves.
void take_changes(config::Settings& onto, const SettingsChange& change);

// A later change folded into an earlier one not yet written: the later
// copy, the keys of both, typing only while both were.
void fold(SettingsChange& earlier, SettingsChange later);

}  // namespace korvel::ui::settings_window
