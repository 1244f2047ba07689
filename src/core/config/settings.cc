/*
 * Turns settings.json into a Settings value and back, and picks out the part that scripts read.
 * Loading runs from load_settings_reporting through read_settings_file and parse_settings to the
 * read_value overloads, which read records by field table; the update-check seed is then laid over
 * the result. A failed load still yields defaults, with the cause in problem, which
 * update_settings and cloud_service_address check before relying on the values. Saving turns the
 * whole struct into text, has an unloadable file kept aside, and only then writes.
 */
#include "core/config/settings.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/config_text.h"
#include "core/config/json_record.h"
#include "core/config/names.h"

namespace korvel::config {

namespace fs = std::filesystem;
using json_record::Field;
using json_record::read_record;

namespace {

constexpr std::string_view kSettingsFile = "settings.json";
// Used here only in the text of the load warning; the keeping itself is done by
// keep_unloadable_config, so the two have to agree on the name.
constexpr std::string_view kBadSettingsFile = "settings.json.bad";
constexpr std::string_view kSeedFile = "update-check-seed";
// Nested records are shallow; anything deeper is not a settings file.
constexpr std::size_t kSettingsMaxDepth = 16;

void warn(std::string_view text) { std::fputs(fmt::format("Warning: {}\n", text).c_str(), stderr); }

// Assigns out only after both checks have passed, so a refused value leaves it as it was.
Status read_finite_float(const Json& v, float& out) {
  auto f = json_float32(v);
  if (!f) return std::unexpected(f.error());
  // An infinite value would be written back as null and make the file
  // unreadable at the next load.
  if (!std::isfinite(*f)) {
    return make_error(fmt::format("invalid value: {}, expected a finite f32", json_unexpected(v)));
  }
  out = *f;
  return {};
}

}  // namespace

// ---- value readers used by the field tables (found by argument lookup) ----

Status read_value(const Json& v, CommandInputBehavior& out) {
  // Compares with file_name for each known behaviour, so reading and writing share one set of
  // spellings. The match is exact: "Clear" is refused where "clear" is accepted.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    for (auto b : kAllCommandInputBehaviors) {
      if (s == file_name(b)) {
        out = b;
        return {};
      }
    }
    // This list is typed out by hand and does not follow kAllCommandInputBehaviors, so a new
    // behaviour has to be added here too.
    return make_error(fmt::format("unknown variant `{}`, expected one of `select_all_clear_on_blur`, `select_all`, `clear`", s));
  }
  return make_error(fmt::format("invalid type: {}, expected a command input behavior", json_unexpected(v)));
}

// The member's name becomes the JSON key through #member. Renaming a member therefore changes the
// key that is read, while the serializers below spell their keys out as literals, so both must
// change together. The lambda captures nothing and reaches the member through the record it is
// given.
#define KORVEL_FLOAT_FIELD(Record, member) \
  Field<Record> { #member, [](const Json& v, Record& r) { return read_finite_float(v, r.member); } }

Status read_value(const Json& v, ThemeTweaks& out) {
  static const std::array<Field<ThemeTweaks>, 5> kFields = {
      KORVEL_FLOAT_FIELD(ThemeTweaks, background), KORVEL_FLOAT_FIELD(ThemeTweaks, brightness),
      KORVEL_FLOAT_FIELD(ThemeTweaks, contrast), KORVEL_FLOAT_FIELD(ThemeTweaks, saturation),
      KORVEL_JSON_FIELD(ThemeTweaks, overrides)};
  // Starting from a fresh value keeps anything out held before from carrying over into the result.
  out = ThemeTweaks{};
  return read_record(v, out, "ThemeTweaks", kFields, true);
}

// All three fields carry the true flag, which the other tables in this file do not use.
// serialize_settings matches this by writing all three for every entry.
Status read_value(const Json& v, MapAreaPref& out) {
  static const std::array<Field<MapAreaPref>, 3> kFields = {
      KORVEL_JSON_FIELD(MapAreaPref, area_id, true), KORVEL_JSON_FIELD(MapAreaPref, disabled, true),
      KORVEL_JSON_FIELD(MapAreaPref, updated_at, true)};
  out = MapAreaPref{};
  return read_record(v, out, "MapAreaPref", kFields, true);
}

Status read_value(const Json& v, LoggingSettings& out) {
  static const std::array<Field<LoggingSettings>, 2> kFields = {KORVEL_JSON_FIELD(LoggingSettings, enabled),
                                                                KORVEL_JSON_FIELD(LoggingSettings, log_raw)};
  out = LoggingSettings{};
  return read_record(v, out, "LoggingSettings", kFields, true);
}

// The array size must be kept in step with the list: too many entries do not compile, but too few
// leave empty fields at the end without an error. A new setting needs an entry here and a line in
// serialize_settings, or it will not survive a save and a load.
Status read_value(const Json& v, Settings& out) {
  static const std::array<Field<Settings>, 19> kFields = {
      KORVEL_JSON_FIELD(Settings, scrollback_length),
      KORVEL_JSON_FIELD(Settings, api_base_url),
      KORVEL_JSON_FIELD(Settings, dismissed_upgrade_version),
      KORVEL_JSON_FIELD(Settings, auto_check_for_updates),
      KORVEL_JSON_FIELD(Settings, dismissed_signin_banner_version),
      KORVEL_JSON_FIELD(Settings, terminal_font_family),
      KORVEL_FLOAT_FIELD(Settings, terminal_font_size),
      KORVEL_JSON_FIELD(Settings, terminal_line_length),
      KORVEL_JSON_FIELD(Settings, theme),
      KORVEL_JSON_FIELD(Settings, theme_tweaks),
      KORVEL_JSON_FIELD(Settings, command_separator),
      KORVEL_JSON_FIELD(Settings, raw_line_prefix),
      KORVEL_JSON_FIELD(Settings, command_input_behavior),
      KORVEL_JSON_FIELD(Settings, hide_pane_headers),
      KORVEL_JSON_FIELD(Settings, disabled_map_areas),
      KORVEL_JSON_FIELD(Settings, map_area_prefs),
      KORVEL_JSON_FIELD(Settings, logging),
      KORVEL_JSON_FIELD(Settings, advanced_scripting_features),
      KORVEL_JSON_FIELD(Settings, fallback_scramble_phrase)};
  out = Settings{};
  if (auto st = read_record(v, out, "Settings", kFields, true); !st) return st;
  // An empty phrase cannot scramble anything; it means the default.
  if (out.fallback_scramble_phrase.empty()) out.fallback_scramble_phrase = default_fallback_scramble_phrase();
  return {};
}

#undef KORVEL_FLOAT_FIELD

// ---- names and defaults ----

std::string_view file_name(CommandInputBehavior b) {
  switch (b) {
    case CommandInputBehavior::SelectAll: return "select_all";
    case CommandInputBehavior::Clear: return "clear";
    // The default behaviour leaves the switch for the final return, which also gives a value
    // outside the enum a valid name.
    case CommandInputBehavior::SelectAllClearOnBlur: break;
  }
  return "select_all_clear_on_blur";
}

// The camel-case form for scripts, used by ScriptSettings::to_json. It is separate from file_name,
// so "select_all" in the file is "selectAll" to a script.
std::string_view script_name(CommandInputBehavior b) {
  switch (b) {
    case CommandInputBehavior::SelectAll: return "selectAll";
    case CommandInputBehavior::Clear: return "clear";
    case CommandInputBehavior::SelectAllClearOnBlur: break;
  }
  return "selectAllClearOnBlur";
}

std::string_view label(CommandInputBehavior b) {
  switch (b) {
    case CommandInputBehavior::SelectAll: return "Select all on send";
    case CommandInputBehavior::Clear: return "Clear on send";
    case CommandInputBehavior::SelectAllClearOnBlur: break;
  }
  return "Select all on send, clear when unfocused";
}

std::string_view debug_name(CommandInputBehavior b) {
  switch (b) {
    case CommandInputBehavior::SelectAll: return "SelectAll";
    case CommandInputBehavior::Clear: return "Clear";
    case CommandInputBehavior::SelectAllClearOnBlur: break;
  }
  return "SelectAllClearOnBlur";
}

std::string default_terminal_font_family() { return "Geist Mono"; }
std::string default_theme() { return "Korvel"; }
std::string default_command_separator() { return ";"; }
// Escaped in the source: the value is two backslash characters.
std::string default_raw_line_prefix() { return "\\\\"; }
// serialize_settings leaves this value out of the file, so a home that uses it takes whatever is
// returned here. Changing it would make such a home read its scrambled token file with a different
// phrase from the one it was written with.
std::string default_fallback_scramble_phrase() { return "korvel.fallback.scramble.phrase!"; }

// ---- ScriptSettings ----

ScriptSettings ScriptSettings::from(const Settings& s) {
  ScriptSettings out;
  out.command_separator = s.command_separator;
  out.raw_line_prefix = s.raw_line_prefix;
  out.scrollback_length = s.scrollback_length;
  out.terminal_font_family = s.terminal_font_family;
  out.terminal_font_size = s.terminal_font_size;
  out.terminal_line_length = s.terminal_line_length;
  out.theme = s.theme;
  out.command_input_behavior = s.command_input_behavior;
  return out;
}

Json ScriptSettings::to_json() const {
  Json out = Json::object();
  out["commandSeparator"] = command_separator;
  out["rawLinePrefix"] = raw_line_prefix;
  out["scrollbackLength"] = scrollback_length;
  out["terminalFontFamily"] = terminal_font_family;
  out["terminalFontSize"] = json_from_float32(terminal_font_size);
  // An unset line length gives no key rather than a null, and the same goes for the palette below.
  if (terminal_line_length) out["terminalLineLength"] = *terminal_line_length;
  out["theme"] = theme;
  out["commandInputBehavior"] = script_name(command_input_behavior);
  if (palette) out["palette"] = script_palette_to_json(*palette);
  return out;
}

// ---- file forms ----

Result<Settings> parse_settings(std::string_view text) {
  auto json = parse_json(text, kSettingsMaxDepth);
  if (!json) return std::unexpected(json.error());
  Settings out;
  if (auto st = read_value(*json, out); !st) return std::unexpected(st.error());
  return out;
}

namespace {

Json theme_tweaks_to_json(const ThemeTweaks& t) {
  Json out = Json::object();
  out["background"] = json_from_float32(t.background);
  out["brightness"] = json_from_float32(t.brightness);
  out["contrast"] = json_from_float32(t.contrast);
  out["saturation"] = json_from_float32(t.saturation);
  // The four numbers are written even at their defaults, but an empty overrides map is left out.
  if (!t.overrides.empty()) {
    Json overrides = Json::object();
    for (const auto& [slot, colour] : t.overrides) overrides[slot] = colour;
    out["overrides"] = std::move(overrides);
  }
  return out;
}

}  // namespace

// Optional values that are unset and lists or maps that are empty are left out; plain values are
// written even at their defaults. The keys must equal the member names used in the read_value
// tables.
std::string serialize_settings(const Settings& s) {
  Json out = Json::object();
  out["scrollback_length"] = s.scrollback_length;
  if (s.api_base_url) out["api_base_url"] = *s.api_base_url;
  if (s.dismissed_upgrade_version) out["dismissed_upgrade_version"] = *s.dismissed_upgrade_version;
  out["auto_check_for_updates"] = s.auto_check_for_updates;
  if (s.dismissed_signin_banner_version) out["dismissed_signin_banner_version"] = *s.dismissed_signin_banner_version;
  out["terminal_font_family"] = s.terminal_font_family;
  out["terminal_font_size"] = json_from_float32(s.terminal_font_size);
  if (s.terminal_line_length) out["terminal_line_length"] = *s.terminal_line_length;
  out["theme"] = s.theme;
  if (!s.theme_tweaks.empty()) {
    Json tweaks = Json::object();
    for (const auto& [name, t] : s.theme_tweaks) tweaks[name] = theme_tweaks_to_json(t);
    out["theme_tweaks"] = std::move(tweaks);
  }
  out["command_separator"] = s.command_separator;
  out["raw_line_prefix"] = s.raw_line_prefix;
  out["command_input_behavior"] = file_name(s.command_input_behavior);
  out["hide_pane_headers"] = s.hide_pane_headers;
  if (!s.disabled_map_areas.empty()) {
    Json ids = Json::array();
    for (const auto& id : s.disabled_map_areas) ids.push_back(format_uuid(id));
    out["disabled_map_areas"] = std::move(ids);
  }
  if (!s.map_area_prefs.empty()) {
    Json prefs = Json::array();
    for (const auto& p : s.map_area_prefs) {
      Json pref = Json::object();
      pref["area_id"] = format_uuid(p.area_id);
      pref["disabled"] = p.disabled;
      pref["updated_at"] = format_rfc3339(p.updated_at);
      prefs.push_back(std::move(pref));
    }
    out["map_area_prefs"] = std::move(prefs);
  }
  Json logging = Json::object();
  logging["enabled"] = s.logging.enabled;
  logging["log_raw"] = s.logging.log_raw;
  out["logging"] = std::move(logging);
  out["advanced_scripting_features"] = s.advanced_scripting_features;
  // The default phrase is not written out. Since read_value turns an empty phrase into the
  // default, a file with "" loses the key at its next save.
  if (s.fallback_scramble_phrase != default_fallback_scramble_phrase()) {
    out["fallback_scramble_phrase"] = s.fallback_scramble_phrase;
  }
  return dump_json(out, 2);
}

// ---- load and save ----

namespace {

// The settings file's contents, or nothing when it does not exist.
Result<std::optional<Settings>> read_settings_file(const fs::path& path) {
  auto text = read_file_if_exists(path);
  if (!text) return make_error(fmt::format("Failed to read settings.json at {}", display_path(path)), text.error());
  if (!*text) return std::optional<Settings>{};
  // Checked ahead of the parser so that bad encoding is reported as a read failure and not as a
  // JSON one.
  if (!is_valid_utf8(**text)) {
    return make_error(fmt::format("Failed to read settings.json at {}", display_path(path)),
                      Error("stream did not contain valid UTF-8"));
  }
  auto parsed = parse_settings(**text);
  if (!parsed) return make_error("Failed to parse settings.json", parsed.error());
  return std::optional<Settings>(std::move(*parsed));
}

// Runs after the file has been read, so a seed wins over the value in settings.json. The text is
// trimmed first: "0\n" turns checks off and "1" turns them on, while other text changes nothing. A
// seed that cannot be read only causes a warning and does not set problem.
void apply_update_check_seed(const Home& home, Settings& s) {
  auto dir = home.dir();
  if (!dir) return;
  auto text = read_file_if_exists(*dir / kSeedFile);
  if (!text) {
    warn(fmt::format("failed to read update-check seed: {}", text.error().message()));
    return;
  }
  if (!*text) return;
  const std::string_view seed = trim_unicode(**text);
  if (seed == "0") s.auto_check_for_updates = false;
  if (seed == "1") s.auto_check_for_updates = true;
}

}  // namespace

// A missing settings.json is an ordinary start with defaults and leaves problem empty; problem is
// set when the home directory cannot be found out or the file cannot be read or parsed. In both
// cases the seed is still applied, so the settings returned may differ from the plain defaults.
SettingsLoad load_settings_reporting(const Home& home) {
  SettingsLoad out;
  auto dir = home.dir();
  if (!dir) {
    out.problem = dir.error();
    warn(fmt::format("Failed to load settings, using defaults: {}", dir.error().message()));
  } else {
    auto loaded = read_settings_file(*dir / kSettingsFile);
    if (!loaded) {
      out.problem = loaded.error();
      warn(fmt::format("Failed to load settings, using defaults: {} (the unreadable file will be kept beside it "
                       "as {} or a numbered copy at the next save)",
                       loaded.error().message(), kBadSettingsFile));
    } else if (*loaded) {
      out.settings = std::move(**loaded);
    }
  }
  apply_update_check_seed(home, out.settings);
  return out;
}

// Drops problem, so the caller cannot tell defaults from a file that failed to load. Code that
// means to save the result should go through update_settings.
Settings load_settings(const Home& home) { return load_settings_reporting(home).settings; }

std::optional<std::string> cloud_service_address(const SettingsLoad& loaded) {
  // After a failed load the settings are defaults, and the built-in address may not be the one the
  // user's file names. Giving none keeps the session token calls from looking up or storing a
  // sign-in under the wrong address.
  if (loaded.problem) return std::nullopt;
  return loaded.settings.api_base_url.value_or(std::string(kDefaultApiBaseUrl));
}

Status save_settings(const Home& home, const Settings& settings) {
  auto dir = home.dir();
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = *dir / kSettingsFile;
  // The text is built from the whole struct and replaces the file, so a caller must pass complete
  // settings and not just the changed ones.
  const std::string text = serialize_settings(settings);

  // A file that does not load would be lost to this save; keep it aside so
  // the user can recover what was in it.
  auto keep = keep_unloadable_config(path, "settings file",
                                     [](std::string_view t) { return parse_settings(t).has_value(); });
  // If the old file could not be kept, the save stops here and leaves the new settings unwritten.
  if (!keep) return keep;

  if (auto st = write_file_atomic(path, text); !st) {
    return make_error(fmt::format("Failed to write settings.json at {}", display_path(path)), st.error());
  }
  return {};
}

// While the seed file exists it overrides the saved value at each load: with a seed of "0", a
// saved true still loads as false. Saving does not remove it, so it has to be cleared for a later
// choice to hold.
void clear_update_check_seed(const Home& home) {
  auto dir = home.dir();
  if (!dir) return;
  std::error_code ec;
  // A seed that is already gone is not an error for fs::remove, so only a real failure to delete
  // warns.
  fs::remove(*dir / kSeedFile, ec);
  if (ec) warn(fmt::format("failed to delete update-check seed: {}", error_from_code(ec).message()));
}

// Calls change at most once, on freshly loaded settings. After a failed load it is not called at
// all, because saving would put defaults in place of the user's own settings. A seed that applies
// is part of what was loaded, so its value is saved along with the change.
Status update_settings(const Home& home, const std::function<void(Settings&)>& change) {
  SettingsLoad loaded = load_settings_reporting(home);
  if (loaded.problem) {
    return make_error("settings.json was not changed because it could not be read", *loaded.problem);
  }
  change(loaded.settings);
  return save_settings(home, loaded.settings);
}

// Records the running program's version, not just that the banner was dismissed, so a later
// version can be told apart from the one it was dismissed in.
Status set_dismissed_signin_banner_version(const Home& home) {
  return update_settings(home, [](Settings& s) { s.dismissed_signin_banner_version = std::string(kProgramVersion); });
}

}  // namespace korvel::config
