#pragma once

// The area preferences kept in step with the service's copy while signed
// in: fetched and merged at start-up, after a sign-in and on the 90-second
// timer (the newer change wins, a tie goes to the service), local changes
// the service lacks pushed back, the resulting disabled set handed to every
// open mapper and written to the settings.

#include <utility>
#include <vector>

#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

// An area and the flag to send for it.
using AreaPrefChanges = std::vector<std::pair<map::AreaId, bool>>;

// Stamps `now` on every area whose flag the new disabled set changes: the
// newly disabled first, then the newly enabled. Areas already disabled keep
// their time.
[[nodiscard]] AreaPrefChanges stamp_area_pref_changes(AreaPrefs& prefs, const config::AreaIdSet& disabled,
                                                      config::UtcTime now);
// The user chose this complete set of disabled areas (in a map editor):
// stamped, written, handed to every mapper and, while signed in, pushed.
[[nodiscard]] AppTask disabled_areas_chosen(Korvel& state, const config::AreaIdSet& disabled, config::UtcTime now);

// One fetch of the service's list while signed in; nothing otherwise.
[[nodiscard]] AppTask reconcile_area_prefs(const Korvel& state);
[[nodiscard]] AppTask area_prefs_fetched(Korvel& state, message::AreaPrefsFetched m);
[[nodiscard]] AppTask area_pref_pushed(Korvel& state, message::AreaPrefPushed m);
// One request per change, all at once; each answers as AreaPrefPushed.
[[nodiscard]] AppTask push_area_prefs_task(const CloudAccount& account, const AreaPrefChanges& changes);
// The same, for an area with no push on its way; one that has a push on its
// way is sent again, with the flag then current, once that push answers.
[[nodiscard]] AppTask push_area_pref_changes(Korvel& state, const AreaPrefChanges& changes);

// Writes both settings keys onto the settings read afresh; a settings file
// that cannot be read is left alone rather than replaced by defaults.
void persist_area_prefs(const Korvel& state);
// Puts the application's area tables into `settings`, replacing its own.
void take_area_tables(const Korvel& state, config::Settings& settings);
// Every open session's mapper and every map editor's get the set.
void apply_disabled_map_areas(Korvel& state);

}  // namespace korvel::ui::app
