// Debug forms of the settings records, for logs and test failure output.

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/config/settings.h"

namespace korvel::config {
namespace {

// Goes through the JSON writer so that quotes, backslashes and control characters in user text
// come out escaped: a"b prints as "a\"b", and the end of each value stays recognisable.
std::string json_quoted(std::string_view s) { return dump_json(Json(std::string(s))); }

// Keeps an absent text apart from a present but empty one: the first prints None, the second
// Some("").
std::string optional_text(const std::optional<std::string>& v) {
  return v ? fmt::format("Some({})", json_quoted(*v)) : std::string("None");
}

}  // namespace

std::string debug_string(CommandInputBehavior b) { return std::string(debug_name(b)); }

std::string debug_string(const LoggingSettings& l) {
  return fmt::format("LoggingSettings {{ enabled: {}, log_raw: {} }}", l.enabled, l.log_raw);
}

std::string debug_string(const MapAreaPref& p) {
  return fmt::format("MapAreaPref {{ area_id: {}, disabled: {}, updated_at: {} }}", format_uuid(p.area_id), p.disabled,
                     format_rfc3339(p.updated_at));
}

std::string debug_string(const ThemeTweaks& t) {
  std::string overrides;
  for (const auto& [slot, colour] : t.overrides) {
    // The separator depends on whether anything has been collected yet, which works because every
    // entry adds at least its quotes and colon. The map iterates in key order, so equal records
    // give equal text.
    overrides += fmt::format("{}{}: {}", overrides.empty() ? "" : ", ", json_quoted(slot), json_quoted(colour));
  }
  // In the format string a doubled brace prints one brace, so {{{}}} is a literal pair around the
  // collected overrides; with none it prints {}.
  return fmt::format("ThemeTweaks {{ background: {}, brightness: {}, contrast: {}, saturation: {}, overrides: {{{}}} }}",
                     format_float32(t.background), format_float32(t.brightness), format_float32(t.contrast),
                     format_float32(t.saturation), overrides);
}

std::string debug_string(const Settings& s) {
  std::string tweaks;
  for (const auto& [name, t] : s.theme_tweaks) {
    tweaks += fmt::format("{}{}: {}", tweaks.empty() ? "" : ", ", json_quoted(name), debug_string(t));
  }
  std::string disabled;
  for (const auto& id : s.disabled_map_areas) disabled += fmt::format("{}{}", disabled.empty() ? "" : ", ", format_uuid(id));
  std::string prefs;
  for (const auto& p : s.map_area_prefs) prefs += fmt::format("{}{}", prefs.empty() ? "" : ", ", debug_string(p));
  // Placeholders and arguments pair up by position, so a new field needs both at the same place;
  // two swapped arguments of the same type would still compile. The scramble phrase has no
  // argument and prints as two dots, which keeps its value out of whatever log takes this text.
  return fmt::format(
      "Settings {{ scrollback_length: {}, api_base_url: {}, dismissed_upgrade_version: {}, auto_check_for_updates: {}, "
      "dismissed_signin_banner_version: {}, terminal_font_family: {}, terminal_font_size: {}, terminal_line_length: {}, "
      "theme: {}, theme_tweaks: {{{}}}, command_separator: {}, raw_line_prefix: {}, command_input_behavior: {}, "
      "hide_pane_headers: {}, disabled_map_areas: [{}], map_area_prefs: [{}], logging: {}, "
      "advanced_scripting_features: {}, fallback_scramble_phrase: .. }}",
      s.scrollback_length, optional_text(s.api_base_url), optional_text(s.dismissed_upgrade_version),
      s.auto_check_for_updates, optional_text(s.dismissed_signin_banner_version), json_quoted(s.terminal_font_family),
      format_float32(s.terminal_font_size),
      s.terminal_line_length ? fmt::format("Some({})", *s.terminal_line_length) : std::string("None"), json_quoted(s.theme),
      tweaks, json_quoted(s.command_separator), json_quoted(s.raw_line_prefix), debug_name(s.command_input_behavior),
      s.hide_pane_headers, disabled, prefs, debug_string(s.logging), s.advanced_scripting_features);
}

}  // namespace korvel::config
