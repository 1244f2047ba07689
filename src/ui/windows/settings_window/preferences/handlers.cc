// The Preferences tab: every accepted change goes to the application at
// once as the one key it changed. Numbers are taken on Enter only; the
// separator and the raw line prefix on every edit, which the application
// writes coalesced.

#include "ui/windows/settings_window/handlers.h"
#include "ui/windows/settings_window/preferences/text_rules.h"

namespace korvel::ui::settings_window {
namespace {

// Only the key is passed, not the value, so the caller must write `working_settings` first.
// `typing` marks an edit that more keystrokes may follow.
Update save(const Window& w, SettingKey key, bool typing = false) {
  return Update::with_event(w.settings_changed(key, typing));
}

}  // namespace

Update handle(Window& w, TerminalFontSelected& m) {
  w.working_settings.terminal_font_family = std::move(m.family);
  return save(w, SettingKey::TerminalFontFamily);
}

Update handle(Window& w, FontSizeInput& m) {
  // Kept exactly as typed, even when it is no valid size; the setting does not move until Enter.
  w.font_size_text = std::move(m.text);
  return {};
}

Update handle(Window& w, FontSizeSubmitted& /*m*/) {
  const auto size = parse_font_size(w.font_size_text);
  // Refused text, such as "7" or "12pt", raises no event and leaves both the setting and the typed
  // text unchanged.
  if (!size) return {};
  w.working_settings.terminal_font_size = *size;
  return save(w, SettingKey::TerminalFontSize);
}

Update handle(Window& w, LineLengthInput& m) {
  w.line_length_text = std::move(m.text);
  return {};
}

Update handle(Window& w, LineLengthSubmitted& /*m*/) {
  const auto length = parse_line_length(w.line_length_text);
  // Tests the outer optional only. Empty text passes with an empty inner value and so clears the
  // line length, "80" stores 80, and "10" is refused here.
  if (!length) return {};
  w.working_settings.terminal_line_length = *length;
  return save(w, SettingKey::TerminalLineLength);
}

Update handle(Window& w, ThemeSelected& m) {
  w.working_settings.theme = std::move(m.name);
  // The colour slot was opened under the previous theme, so it does not stay open across the
  // switch.
  w.open_color_slot.reset();
  return save(w, SettingKey::Theme);
}

Update handle(Window& w, ScrollbackInput& m) {
  w.scrollback_text = std::move(m.text);
  return {};
}

Update handle(Window& w, ScrollbackSubmitted& /*m*/) {
  const auto lines = parse_scrollback(w.scrollback_text);
  if (!lines) return {};
  w.working_settings.scrollback_length = *lines;
  return save(w, SettingKey::ScrollbackLength);
}

Update handle(Window& w, CommandSeparatorInput& m) {
  // The cut text goes back into the field's own state, so field and setting cannot differ: typing
  // "abcde" leaves "abcd" in both.
  w.separator_text = cut_separator(m.text);
  w.working_settings.command_separator = w.separator_text;
  return save(w, SettingKey::CommandSeparator, true);
}

Update handle(Window& w, CommandSeparatorSubmitted& /*m*/) {
  w.working_settings.command_separator = w.separator_text;
  // Enter sends the value again, this time not as typing. Folded with the edits before it, this
  // makes the whole change count as finished.
  return save(w, SettingKey::CommandSeparator);
}

Update handle(Window& w, RawLinePrefixInput& m) {
  w.raw_prefix_text = std::move(m.text);
  // Copied, not moved, because the field still needs its text. No length limit is applied here,
  // unlike the separator.
  w.working_settings.raw_line_prefix = w.raw_prefix_text;
  return save(w, SettingKey::RawLinePrefix, true);
}

Update handle(Window& w, RawLinePrefixSubmitted& /*m*/) {
  w.working_settings.raw_line_prefix = w.raw_prefix_text;
  return save(w, SettingKey::RawLinePrefix);
}

Update handle(Window& w, CommandInputBehaviorSelected& m) {
  w.working_settings.command_input_behavior = m.behavior;
  return save(w, SettingKey::CommandInputBehavior);
}

Update handle(Window& w, HidePaneHeadersToggled& m) {
  w.working_settings.hide_pane_headers = m.on;
  return save(w, SettingKey::HidePaneHeaders);
}

Update handle(Window& w, SessionLogsToggled& m) {
  w.working_settings.logging.enabled = m.on;
  return save(w, SettingKey::SessionLogs);
}

Update handle(Window& w, RawLogsToggled& m) {
  // Independent of the session log switch: each has its own key, and neither handler alters the
  // other's value.
  w.working_settings.logging.log_raw = m.on;
  return save(w, SettingKey::RawLogs);
}

Update handle(Window& w, AdvancedScriptingToggled& m) {
  w.working_settings.advanced_scripting_features = m.on;
  return save(w, SettingKey::AdvancedScripting);
}

Update handle(Window& w, AutoUpdateCheckToggled& m) {
  w.working_settings.auto_check_for_updates = m.on;
  // The seed is deleted first: the choice made here holds from now on.
  config::clear_update_check_seed(w.home);
  return save(w, SettingKey::AutoCheckForUpdates);
}

Update handle(Window& w, SystemFontsLoaded& m) {
  // What the system offers is not a setting, so no event is raised.
  w.system_fonts = std::move(m.families);
  return {};
}

}  // namespace korvel::ui::settings_window
