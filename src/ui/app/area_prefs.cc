/*
 * Merges the area preferences in the state with the service's list and with the user's own
 * choices, deciding conflicts by change time. A choice is stamped, saved, handed to the mappers
 * and then pushed; a fetched list is merged, saved and handed on the same way, and yields pushes
 * for what the service lacks. `area_prefs_in_flight` holds the flag sent for an area and keeps
 * each area to one push at a time: `push_area_pref_changes` enters it and `area_pref_pushed` takes
 * it out. `disabled_areas` is derived from `area_prefs`, so a change to the table must reach the
 * set before the mappers get it.
 */
#include "ui/app/area_prefs.h"

#include "base/log.h"
#include "cloud/api/cloud_api_client.h"
#include "ui/sessions/managed_session.h"
#include "ui/window_kit/awaited.h"

namespace korvel::ui::app {

using cloud::api::AreaPref;
using cloud::api::CloudError;
using cloud::api::CloudResult;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui");
  return l;
}

void rebuild_disabled(Korvel& state) {
  state.disabled_areas.clear();
  for (const auto& [area, pref] : state.area_prefs) {
    if (pref.disabled) state.disabled_areas.insert(area);
  }
}

}  // namespace

// With A and B disabled in the table and {B, C} chosen, C is stamped disabled and A enabled, and
// the result is (C, true), (A, false). B is in neither list and keeps its time.
AreaPrefChanges stamp_area_pref_changes(AreaPrefs& prefs, const config::AreaIdSet& disabled, config::UtcTime now) {
  AreaPrefChanges changes;
  for (const map::AreaId& area : disabled) {
    auto it = prefs.find(area);
    if (it != prefs.end() && it->second.disabled) continue;
    prefs.insert_or_assign(area, config::MapAreaPref{area.value, true, now});
    changes.emplace_back(area, true);
  }
  // Gathered first and stamped in a second loop, so the table is not written while it is being
  // walked.
  std::vector<map::AreaId> enabled;
  for (const auto& [area, pref] : prefs) {
    if (pref.disabled && !disabled.contains(area)) enabled.push_back(area);
  }
  for (const map::AreaId& area : enabled) {
    prefs.insert_or_assign(area, config::MapAreaPref{area.value, false, now});
    changes.emplace_back(area, false);
  }
  return changes;
}

AppTask disabled_areas_chosen(Korvel& state, const config::AreaIdSet& disabled, config::UtcTime now) {
  const AreaPrefChanges changes = stamp_area_pref_changes(state.area_prefs, disabled, now);
  // The user's own change is worth one more try at an area the service
  // refused before.
  for (const auto& [area, flag] : changes) state.area_prefs_not_found.erase(area);
  state.disabled_areas = disabled;
  persist_area_prefs(state);
  apply_disabled_map_areas(state);
  // Signed out, the stamps stay in the table and the file; a fetch after the next sign-in compares
  // their times and pushes the newer ones.
  if (!state.account.snapshot()->signed_in) return {};
  return push_area_pref_changes(state, changes);
}

AppTask reconcile_area_prefs(const Korvel& state) {
  if (!state.account.snapshot()->signed_in) return {};
  return window_kit::awaited<Message>(
      0, [client = *state.account.handles().client] { return client.area_prefs(); },
      [](CloudResult<std::vector<AreaPref>> r) { return Message(message::AreaPrefsFetched{std::move(r)}); });
}

AppTask push_area_prefs_task(const CloudAccount& account, const AreaPrefChanges& changes) {
  AppTask task;
  for (const auto& [area, disabled] : changes) {
    task.append(window_kit::awaited<Message>(
        0, [client = *account.handles().client, area, disabled] { return client.set_area_pref(area.value, disabled); },
        [area](CloudResult<AreaPref> r) { return Message(message::AreaPrefPushed{area, std::move(r)}); }));
  }
  return task;
}

AppTask push_area_pref_changes(Korvel& state, const AreaPrefChanges& changes) {
  AreaPrefChanges sent;
  for (const auto& [area, disabled] : changes) {
    // An existing entry is left alone, so it goes on naming the flag really sent, which
    // `area_pref_pushed` compares with the current one.
    if (state.area_prefs_in_flight.try_emplace(area, disabled).second) sent.emplace_back(area, disabled);
  }
  return push_area_prefs_task(state.account, sent);
}

AppTask area_prefs_fetched(Korvel& state, message::AreaPrefsFetched m) {
  if (!m.result) {
    log()->warn("area-prefs fetch failed: {}", m.result.error().display());
    return {};
  }
  AreaPrefChanges changes;
  config::AreaIdSet listed;
  for (const AreaPref& remote : *m.result) {
    const map::AreaId area{remote.area_id};
    // Noted before the checks below, so that an area skipped by them is not taken for one the
    // service has never seen.
    listed.insert(area);
    // The list may predate a push still on its way; that push's answer
    // settles the area.
    if (state.area_prefs_in_flight.contains(area)) continue;
    const auto local = state.area_prefs.find(area);
    // A local change of 10:05 beats a remote one of 10:00 and is pushed if the flags differ; with
    // both at 10:05 the remote entry replaces the local one.
    if (local != state.area_prefs.end() && local->second.updated_at > remote.updated_at) {
      if (local->second.disabled != remote.disabled) changes.emplace_back(area, local->second.disabled);
      continue;
    }
    state.area_prefs.insert_or_assign(area, config::MapAreaPref{remote.area_id, remote.disabled, remote.updated_at});
  }
  // Disabling the service has never seen; an enabled area it lacks needs no word.
  for (const auto& [area, pref] : state.area_prefs) {
    // Without the last test, an area the service has refused would be pushed again after every
    // fetch.
    if (pref.disabled && !listed.contains(area) && !state.area_prefs_not_found.contains(area)) {
      changes.emplace_back(area, true);
    }
  }
  rebuild_disabled(state);
  persist_area_prefs(state);
  apply_disabled_map_areas(state);
  return push_area_pref_changes(state, changes);
}

AppTask area_pref_pushed(Korvel& state, message::AreaPrefPushed m) {
  // The entry goes whatever the answer was; left in place, it would make `push_area_pref_changes`
  // drop the follow-up push. If `true` was sent and the user has since enabled the area, `false`
  // goes out now.
  if (auto sent = state.area_prefs_in_flight.extract(m.area)) {
    const auto local = state.area_prefs.find(m.area);
    // The user changed the area while this push was out: its answer is
    // stale, and the flag now chosen goes instead.
    if (local != state.area_prefs.end() && local->second.disabled != sent.mapped()) {
      if (!state.account.snapshot()->signed_in) return {};
      return push_area_pref_changes(state, {{m.area, local->second.disabled}});
    }
  }
  if (m.result) {
    // The service's time replaces the local stamp, so later fetches compare against the time the
    // service itself gave.
    state.area_prefs.insert_or_assign(m.area, config::MapAreaPref{m.area.value, m.result->disabled,
                                                                  m.result->updated_at});
    persist_area_prefs(state);
  } else if (m.result.error().is<CloudError::NotFoundOrNoAccess>()) {
    state.area_prefs_not_found.insert(m.area);
  } else {
    // Nothing is recorded here, so a later fetch that still finds the local change newer, or the
    // disabled area unlisted, pushes it again.
    log()->warn("area-prefs push for {} failed: {}", m.area.to_string(), m.result.error().display());
  }
  return {};
}

void take_area_tables(const Korvel& state, config::Settings& settings) {
  settings.map_area_prefs.clear();
  settings.disabled_map_areas.clear();
  // The map is ordered by the id's bytes, which is the order of its text.
  for (const auto& [area, pref] : state.area_prefs) {
    settings.map_area_prefs.push_back(pref);
    if (pref.disabled) settings.disabled_map_areas.push_back(pref.area_id);
  }
}

void persist_area_prefs(const Korvel& state) {
  // Read afresh so that only the two area keys change and the other settings keep what the file
  // holds now.
  config::SettingsLoad loaded = config::load_settings_reporting(state.home);
  if (loaded.problem) {
    log()->warn("failed to persist map area prefs: {}", loaded.problem->message());
    return;
  }
  config::Settings& settings = loaded.settings;
  take_area_tables(state, settings);
  if (auto saved = config::save_settings(state.home, settings); !saved) {
    log()->warn("failed to persist map area prefs: {}", saved.error().message());
  }
}

void apply_disabled_map_areas(Korvel& state) {
  for (const auto& [id, session] : state.sessions.sessions()) {
    // A session without a mapper is passed over, as is an editor window below.
    if (session.mapper) session.mapper->set_disabled_areas(state.disabled_areas);
  }
  for (const auto& [id, window] : state.map_editor_windows) {
    if (window.mapper) window.mapper->set_disabled_areas(state.disabled_areas);
  }
}

}  // namespace korvel::ui::app
