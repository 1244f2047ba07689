/*
 * Carries settings changes from one copy of the settings to another, key by key. A change holds a
 * full set of settings plus the keys and palettes it really altered; `fold` joins two waiting
 * changes into one, and `take_changes` copies just the marked parts. Values not marked in the
 * change keep what the target already has.
 */
#include "ui/windows/settings_window/saving.h"

namespace korvel::ui::settings_window {

void take_changes(config::Settings& onto, const SettingsChange& change) {
  const config::Settings& from = change.settings;
  using K = SettingKey;
  if (change.has(K::TerminalFontFamily)) onto.terminal_font_family = from.terminal_font_family;
  if (change.has(K::TerminalFontSize)) onto.terminal_font_size = from.terminal_font_size;
  if (change.has(K::TerminalLineLength)) onto.terminal_line_length = from.terminal_line_length;
  if (change.has(K::Theme)) onto.theme = from.theme;
  if (change.has(K::ScrollbackLength)) onto.scrollback_length = from.scrollback_length;
  if (change.has(K::HidePaneHeaders)) onto.hide_pane_headers = from.hide_pane_headers;
  if (change.has(K::CommandSeparator)) onto.command_separator = from.command_separator;
  if (change.has(K::RawLinePrefix)) onto.raw_line_prefix = from.raw_line_prefix;
  if (change.has(K::CommandInputBehavior)) onto.command_input_behavior = from.command_input_behavior;
  if (change.has(K::SessionLogs)) onto.logging.enabled = from.logging.enabled;
  if (change.has(K::RawLogs)) onto.logging.log_raw = from.logging.log_raw;
  if (change.has(K::AdvancedScripting)) onto.advanced_scripting_features = from.advanced_scripting_features;
  if (change.has(K::AutoCheckForUpdates)) onto.auto_check_for_updates = from.auto_check_for_updates;
  for (const std::string& palette : change.tweaked_palettes) {
    // A marked palette with no entry in the source has lost its tweaks, so its entry is erased
    // from the target too.
    if (auto it = from.theme_tweaks.find(palette); it != from.theme_tweaks.end()) {
      onto.theme_tweaks.insert_or_assign(palette, it->second);
    } else {
      onto.theme_tweaks.erase(palette);
    }
  }
}

void fold(SettingsChange& earlier, SettingsChange later) {
  // The later settings replace the earlier ones whole, while the keys add up. With Theme changed
  // first and the font size second, both are taken from `later`, so it must already contain the
  // earlier edit.
  earlier.settings = std::move(later.settings);
  earlier.keys |= later.keys;
  earlier.tweaked_palettes.merge(later.tweaked_palettes);
  // One finished change is enough to make the joined one finished.
  earlier.typing = earlier.typing && later.typing;
}

}  // namespace korvel::ui::settings_window
