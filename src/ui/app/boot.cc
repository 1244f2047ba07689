/*
 * Builds the first state and the first task from what is stored on disk. The settings are loaded
 * once, and that one result feeds the display preferences, the area tables and the account, so all
 * of them agree on whether the file was readable. Problems worth showing are gathered as warnings
 * and moved into the state at the end.
 */
#include "ui/app/boot.h"

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/account.h"
#include "core/config/home.h"
#include "core/config/server.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "ui/app/account_actions.h"
#include "ui/app/local_map_migration.h"
#include "ui/app/update.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/windows/korvel_window/remembered.h"

namespace korvel::ui::app {

using window_kit::WindowReply;
using window_kit::WindowOpened;
namespace window_command = window_kit::window_command;
namespace {

AreaPrefs area_prefs_from(const config::Settings& settings) {
  AreaPrefs prefs;
  // The newer table wins as a whole: the plain list is read only when the table is empty, and the
  // two are never mixed.
  if (!settings.map_area_prefs.empty()) {
    for (const auto& pref : settings.map_area_prefs) prefs.insert_or_assign(map::AreaId{pref.area_id}, pref);
    return prefs;
  }
  // The older form: a plain list of disabled areas, with no change time.
  for (const auto& area : settings.disabled_map_areas) {
    prefs.insert_or_assign(map::AreaId{area}, config::MapAreaPref{area, true, config::UtcTime{}});
  }
  return prefs;
}

void migrate_old_map_store(const config::Home& files) {
  auto home = files.dir();
  if (!home) return;
  auto servers = config::list_servers(files);
  if (!servers) {
    // Without the server list the migration is not started at all, so this start moves no maps.
    logger("korvel_ui")->warn("local map migration: listing servers failed: {}", servers.error().message());
    return;
  }
  std::vector<std::filesystem::path> dirs;
  dirs.reserve(servers->size());
  for (const auto& server : *servers) dirs.push_back(server.directory);
  migrate_local_maps(*home, dirs);
}

CloudAccount build_account(const config::Home& home, const config::SettingsLoad& loaded) {
  const config::Settings& settings = loaded.settings;
  // No address while the settings cannot be read: no service is contacted.
  const std::optional<std::string> address = config::cloud_service_address(loaded);
  CloudAccount::Init init{home};
  init.api_base_url = address.value_or(std::string());
  init.fallback_scramble_phrase = settings.fallback_scramble_phrase;
  const std::optional<config::AccountInfo> account = config::load_account(home);
  // The stored token is looked up by address, so without one none is read and the account starts
  // signed out.
  if (address) {
    init.token = config::read_session_token(home, *address, settings.fallback_scramble_phrase);
  }
  // What the account file last recorded fills the first snapshot until a profile fetch answers.
  if (account) {
    init.email_verified = account->email_verified;
    init.needs_nickname = account->needs_nickname;
  }
  init.dismissed_upgrade_version = settings.dismissed_upgrade_version;
  // Unreadable settings also turn the update check off, whatever value the defaults carry for it.
  init.auto_check_for_updates = address && settings.auto_check_for_updates;
  return CloudAccount(std::move(init));
}

}  // namespace

std::string settings_warning_text(const Error& problem) {
  return fmt::format(
      "Your settings could not be read ({}), so the defaults are in use and the file is left as it is. Until "
      "settings.json is repaired, korvel contacts no cloud service: no sign-in, cloud maps or update checks.",
      problem.message());
}

std::string map_scopes_warning_text(const Error& problem) {
  return fmt::format(
      "Your map scopes could not be read ({}), so every map shows on every server for now. The file is kept as "
      "map-scopes.json.bad when the scopes are next changed.",
      problem.message());
}

Booted init(const config::Home& home) {
  AppTask open = AppTask::window(window_command::Open{main_window_settings()}, [](const WindowReply& reply) {
    return Message(message::MainWindowOpened{std::get<WindowOpened>(reply).id, std::nullopt, std::nullopt});
  });

  config::SettingsLoad loaded = config::load_settings_reporting(home);
  prefs::apply(loaded.settings);
  std::vector<std::string> warnings;
  if (loaded.problem) {
    logger("korvel_ui")->warn("Failed to load settings, using defaults: {}", loaded.problem->full());
    warnings.push_back(settings_warning_text(*loaded.problem));
  }

  AreaPrefs prefs = area_prefs_from(loaded.settings);
  config::AreaIdSet disabled;
  // Only entries with the flag set go into the set; an enabled entry stays in the table for its
  // change time, which the merge with the service needs.
  for (const auto& [area, pref] : prefs) {
    if (pref.disabled) disabled.insert(area);
  }
  std::optional<Error> scopes_problem;
  config::MapScopes scopes = config::MapScopes::load(home, &scopes_problem);
  if (scopes_problem) {
    logger("korvel_ui")->warn("Failed to load map scopes, using empty defaults: {}", scopes_problem->full());
    warnings.push_back(map_scopes_warning_text(*scopes_problem));
  }
  migrate_old_map_store(home);

  Korvel state(home, build_account(home, loaded));
  // Asked only when the settings were readable: with a problem no token is looked for, so a
  // missing one would say nothing about the shared sign-in.
  if (!loaded.problem && !state.account.has_token() && config::shared_session_token_left(home)) {
    warnings.emplace_back(kSharedSignInLeft);
  }
  *state.remembered = korvel_window::load_remembered(home);
  state.area_prefs = std::move(prefs);
  state.disabled_areas = std::move(disabled);
  state.map_scopes = std::move(scopes);
  state.startup_warnings = std::move(warnings);

  // Takes the state by reference, so it comes after every field is filled and before the state is
  // moved into the result.
  open.append(start_account(state));
  return Booted{std::move(state), std::move(open)};
}

}  // namespace korvel::ui::app
