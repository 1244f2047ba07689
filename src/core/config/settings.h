#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/utc_time.h"
#include "base/version.h"
#include "core/config/home.h"
#include "core/config/script_palette.h"

namespace korvel::config {

// A cloud map area's identifier.
using AreaId = boost::uuids::uuid;
using UtcTime = korvel::UtcTime;

// The running program's version, recorded when the sign-in banner is dismissed.
inline constexpr std::string_view kProgramVersion = kVersion;

enum class CommandInputBehavior : std::uint8_t { SelectAllClearOnBlur = 0, SelectAll = 1, Clear = 2 };

inline constexpr CommandInputBehavior kAllCommandInputBehaviors[] = {
    CommandInputBehavior::SelectAllClearOnBlur, CommandInputBehavior::SelectAll, CommandInputBehavior::Clear};

// "select_all_clear_on_blur", "select_all", "clear".
std::string_view file_name(CommandInputBehavior b);
// "selectAllClearOnBlur", "selectAll", "clear".
std::string_view script_name(CommandInputBehavior b);
// The label the settings window shows.
std::string_view label(CommandInputBehavior b);
// "SelectAllClearOnBlur", "SelectAll", "Clear".
std::string_view debug_name(CommandInputBehavior b);

// One theme's colour adjustments; amounts run from -1 to 1, 0 changes nothing.
struct ThemeTweaks {
  float background = 0.0f;
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  std::map<std::string, std::string> overrides;  // palette slot name -> colour text

  friend bool operator==(const ThemeTweaks&, const ThemeTweaks&) = default;
};

// The user's on/off choice for one map area and when it was made.
struct MapAreaPref {
  AreaId area_id{};
  bool disabled = false;
  UtcTime updated_at{};

  friend bool operator==(const MapAreaPref&, const MapAreaPref&) = default;
};

struct LoggingSettings {
  bool enabled = true;
  bool log_raw = false;

  friend bool operator==(const LoggingSettings&, const LoggingSettings&) = default;
};

std::string default_terminal_font_family();
std::string default_theme();
std::string default_command_separator();
std::string default_raw_line_prefix();
// The phrase that scrambles secrets in the credential fallback files. Files
// written with one phrase only read back with the same one.
std::string default_fallback_scramble_phrase();

// The application settings, file settings.json in the home directory. The
// member order is the key order of the file.
// Where the cloud service and the package registry live when the settings
// name no other address.
inline constexpr std::string_view kDefaultApiBaseUrl = "https://api.korvel.app";

struct Settings {
  std::uint64_t scrollback_length = 100000;
  std::optional<std::string> api_base_url;
  std::optional<std::string> dismissed_upgrade_version;
  bool auto_check_for_updates = true;
  std::optional<std::string> dismissed_signin_banner_version;
  std::string terminal_font_family = default_terminal_font_family();
  float terminal_font_size = 16.0f;
  std::optional<std::uint16_t> terminal_line_length;
  std::string theme = default_theme();
  std::map<std::string, ThemeTweaks> theme_tweaks;
  std::string command_separator = default_command_separator();
  std::string raw_line_prefix = default_raw_line_prefix();
  CommandInputBehavior command_input_behavior = CommandInputBehavior::SelectAllClearOnBlur;
  bool hide_pane_headers = true;
  std::vector<AreaId> disabled_map_areas;
  std::vector<MapAreaPref> map_area_prefs;
  LoggingSettings logging;
  bool advanced_scripting_features = false;
  // Written only when it differs from the default, so existing files and
  // existing fallback secrets stay as they are.
  std::string fallback_scramble_phrase = default_fallback_scramble_phrase();

  friend bool operator==(const Settings&, const Settings&) = default;
};

// The part of the settings that scripts read.
struct ScriptSettings {
  std::string command_separator;
  std::string raw_line_prefix;
  std::uint64_t scrollback_length = 0;
  std::string terminal_font_family;
  float terminal_font_size = 0.0f;
  std::optional<std::uint16_t> terminal_line_length;
  std::string theme;
  CommandInputBehavior command_input_behavior = CommandInputBehavior::SelectAllClearOnBlur;
  // Filled in by the user interface before it sends the settings to a session.
  std::optional<ScriptPalette> palette;

  // Copies the texts and numbers; the palette stays absent.
  static ScriptSettings from(const Settings& settings);
  // The object scripts see (commandSeparator, rawLinePrefix, ...).
  Json to_json() const;

  friend bool operator==(const ScriptSettings&, const ScriptSettings&) = default;
};

// Reads settings.json. Never fails: a missing file gives the defaults
// silently; any other failure gives the defaults with a warning on stderr.
// The update-check seed file then overrides `auto_check_for_updates`.
Settings load_settings(const Home& home);

// The same, telling the caller what went wrong, so that start-up can show
// the user that defaults are in use.
struct SettingsLoad {
  Settings settings;
  std::optional<Error> problem;  // the file exists but could not be read or parsed
};
SettingsLoad load_settings_reporting(const Home& home);

// The cloud service that this home's clients talk to: `api_base_url`, else
// the built-in address. None when settings.json exists but cannot be read:
// the user may have named another service or turned update checks off
// there, so no cloud service is contacted until the file reads again.
[[nodiscard]] std::optional<std::string> cloud_service_address(const SettingsLoad& loaded);

// Writes the whole record to settings.json (atomically). A settings.json that
// cannot be read or parsed is first kept as settings.json.bad.
[[nodiscard]] Status save_settings(const Home& home, const Settings& settings);

// Reads the file, applies `change` and writes the result. A file that exists
// but cannot be read is left as it is and the reason returned: writing the
// defaults with one change over it would lose what the user wrote there.
[[nodiscard]] Status update_settings(const Home& home, const std::function<void(Settings&)>& change);

// Deletes the update-check seed, so the user's own choice holds again.
void clear_update_check_seed(const Home& home);

// Records that the sign-in banner was dismissed for this program version.
[[nodiscard]] Status set_dismissed_signin_banner_version(const Home& home);

// The file forms; parse errors name the field.
[[nodiscard]] Result<Settings> parse_settings(std::string_view text);
std::string serialize_settings(const Settings& settings);

// RFC 3339 with any offset; written in UTC with "Z" and 0, 3, 6 or 9
// fraction digits.
[[nodiscard]] Result<UtcTime> parse_rfc3339(std::string_view text);
std::string format_rfc3339(UtcTime t);
// Hyphenated, braced, urn: or 32-digit simple form; written lower-case
// hyphenated.
[[nodiscard]] Result<AreaId> parse_uuid(std::string_view text);
std::string format_uuid(const AreaId& id);

// Debug forms: fields in declaration order under their key names.
std::string debug_string(const Settings& s);
std::string debug_string(const ThemeTweaks& t);
std::string debug_string(const MapAreaPref& p);
std::string debug_string(const LoggingSettings& l);
std::string debug_string(CommandInputBehavior b);

}  // namespace korvel::config
