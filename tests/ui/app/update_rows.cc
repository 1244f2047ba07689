/*
 * Builds table rows which UpdateTest appends to its own and runs in one loop. A row's setup
 * changes a newly made state, its message is then built and handed to update, and its check reads
 * the state that results. The effect strings are compared with the returned task as a whole and in
 * order, so an empty list means the task must describe to nothing. Each row gets its own state, so
 * a row has to set up every window, session or drag it relies on.
 */
#include "ui/app/update_rows.h"

namespace korvel::ui::app::update_rows {

using window::ResizeEdge;
using window_kit::WindowOpened;
using window_kit::WindowRawId;

// Returns the rows by value, so the caller can move them into its own table. That caller also
// counts which message alternatives the joined table sends, so dropping the only row for a kind of
// message makes the test fail there and not here.
std::vector<Row> later_rows() {
  return {
      {"a session's location is broadcast",
       [](Korvel& s) { s.sessions.insert({5, text("dune"), nullptr, std::nullopt}); },
       [] { return message::Session{5, sessions::MapLocation{kArea, 12}}; }, [](const Korvel&) {},
       {"emit BroadcastLocation"}},
      {"a message of a session that is gone is dropped with its task", [](Korvel&) {},
       [] { return message::Session{5, sessions::MapLocation{kArea, 12}}; }, [](const Korvel&) {}, {}},
      {"a new main window is adopted and measured", [](Korvel&) {}, [] { return message::MainWindowOpened{4, std::nullopt, std::nullopt}; },
       [](const Korvel& s) {
         // Stops this check when the window is missing, because at(4) below would throw.
         ASSERT_TRUE(s.main_windows.contains(4));
         EXPECT_TRUE(s.main_windows.at(4).menu_open);
         // The key in the map and the id kept inside the window must agree; both come from the 4
         // in the message.
         EXPECT_EQ(s.main_windows.at(4).id, 4U);
       },
       {"query-geometry 4", "query-raw-id 4"}},
      {"a known main window is measured again, not rebuilt",
       [](Korvel& s) {
         add_main(s, 4);
         // False is the opposite of what the row above expects of a newly adopted window, so a
         // window rebuilt under id 4 would show up as an open menu.
         s.main_windows.at(4).menu_open = false;
       },
       [] { return message::MainWindowOpened{4, std::nullopt, std::nullopt}; },
       [](const Korvel& s) { EXPECT_FALSE(s.main_windows.at(4).menu_open); },
       {"query-geometry 4", "query-raw-id 4"}},
      {"the platform identifier changes nothing", [](Korvel&) {}, [] { return message::HookWindowForShutdown{77}; },
       [](const Korvel&) {}, {}},
      {"another main window", [](Korvel&) {}, [] { return message::OpenMainWindow{}; }, [](const Korvel&) {},
       {"open 1024x768 min 640x400 frameless"}},
      {"an automations message for an unknown window", [](Korvel&) {},
       [] { return message::Automations{8, {}}; }, [](const Korvel&) {}, {}},
      {"an automations window is adopted", [](Korvel&) {},
       [] { return message::AutomationsOpened{text("dune"), 6, 2}; },
       [](const Korvel& s) {
         ASSERT_TRUE(s.automations_windows.contains(6));
         EXPECT_EQ(*s.automations_windows.at(6).server, "dune");
         // The message carries window 6 and session 2; distinct numbers make a swap of the two
         // visible.
         EXPECT_EQ(s.automations_windows.at(6).session, 2U);
         // The check runs on the state just as update left it, so the model has to be there by
         // then and cannot wait for a later message.
         EXPECT_TRUE(s.automations_windows.at(6).model);
       },
       // The scripts and the small files beside them are each read on the
       // blocking pool; the sessions' catalogue follows.
       {"spawn", "spawn", "emit Automations"}},
      {"an automations window opens", [](Korvel&) {}, [] { return message::OpenAutomations{text("dune"), 2}; },
       [](const Korvel&) {}, {"open 1024x768 min 900x560 decorated"}},
      {"a map editor takes a fresh copy of the scopes",
       [](Korvel& s) { s.map_editor_windows.emplace(3, MapEditorWindow{}); },
       [] {
         // The editor in the setup has default scopes, so the atlas found afterwards can only have
         // come from this message.
         config::MapScopes scopes;
         scopes.seen_atlases.insert(kAtlas);
         return map_editor_message(3, map_editor_window::ScopesReplaced{scopes});
       },
       [](const Korvel& s) { EXPECT_TRUE(s.map_editor_windows.at(3).scopes.seen_atlases.contains(kAtlas)); }, {}},
      {"a map editor message for an unknown window", [](Korvel&) {},
       [] { return map_editor_message(3, map_editor_window::message::Tick{}); }, [](const Korvel&) {}, {}},
      {"a map editor window is adopted with the live scopes", [](Korvel& s) { s.map_scopes.seen_atlases.insert(kAtlas); },
       [] { return message::MapEditorOpened{nullptr, text("dune"), 5}; },
       [](const Korvel& s) {
         // Guards the at(5) lookups below, which throw for a missing key.
         ASSERT_TRUE(s.map_editor_windows.contains(5));
         // The opening message names no scopes; the atlas was put into the application's own
         // map_scopes by the setup and must have been copied from there.
         EXPECT_TRUE(s.map_editor_windows.at(5).scopes.seen_atlases.contains(kAtlas));
         EXPECT_EQ(**s.map_editor_windows.at(5).server, "dune");
       },
       {}},
      {"a map editor window opens", [](Korvel&) {}, [] { return message::OpenMapEditor{nullptr, text("dune")}; },
       [](const Korvel&) {}, {"open 1024x768 min 600x400 decorated"}},
      {"a settings message selects a tab", [](Korvel& s) { s.settings_windows.emplace(3, SettingsWindow(test::scratch_home())); },
       [] { return settings_message(3, settings_window::TabSelected{settings_window::Tab::Friends}); },
       [](const Korvel& s) { EXPECT_EQ(s.settings_windows.at(3).tab, settings_window::Tab::Friends); }, {}},
      {"a settings message for an unknown window", [](Korvel&) {},
       [] { return settings_message(3, settings_window::Recheck{}); }, [](const Korvel&) {}, {}},
      {"a settings window is adopted", [](Korvel&) {}, [] { return message::SettingsOpened{9}; },
       [](const Korvel& s) { EXPECT_TRUE(s.settings_windows.contains(9)); }, {}},
      {"settings open when none is open", [](Korvel&) {}, [] { return message::OpenSettings{}; },
       [](const Korvel&) {}, {"open 1024x768 min 640x480 decorated"}},
      {"settings already open: the first one is focused",
       [](Korvel& s) {
         s.settings_windows.emplace(7, SettingsWindow(test::scratch_home()));
         // Window 3 goes in after window 7, yet the expected effect is "focus 3": the first window
         // is the one with the lowest id, not the one opened earliest. The size of 2 in the check
         // shows that no third window was added.
         s.settings_windows.emplace(3, SettingsWindow(test::scratch_home()));
       },
       [] { return message::OpenSettings{}; }, [](const Korvel& s) { EXPECT_EQ(s.settings_windows.size(), 2U); },
       {"focus 3"}},
      {"a location reaches the map editors", [](Korvel& s) { s.map_editor_windows.emplace(3, MapEditorWindow{}); },
       [] { return message::BroadcastLocation{kArea, std::nullopt}; }, [](const Korvel&) {}, {}},
      {"reconciliation while signed out", [](Korvel&) {}, [] { return message::ReconcileAreaPrefs{}; },
       [](const Korvel&) {}, {}},
      {"fetched preferences", [](Korvel&) {}, [] { return message::AreaPrefsFetched{}; }, [](const Korvel&) {}, {}},
      {"a push the service cannot place", [](Korvel&) {},
       [] { return message::AreaPrefPushed{kArea, cloud::api::CloudError::NotFoundOrNoAccess{}}; },
       [](const Korvel& s) { EXPECT_TRUE(s.area_prefs_not_found.contains(kArea)); }, {}},
      {"a focus event tracks an unknown window first in recency",
       [](Korvel& s) { s.window_tracker.record(1, window::Focused{}); },
       [] { return message::WindowTracking{5, window::Focused{}}; },
       [](const Korvel& s) {
         // The tracker's get answers with a null pointer for a window it does not know, so this
         // must hold before the next line reads through it.
         ASSERT_NE(s.window_tracker.get(5), nullptr);
         // A focus event carries no scale, so a window known only from one has the factor 1.0.
         EXPECT_EQ(s.window_tracker.get(5)->scale_factor, 1.0F);
         // The most recently focused window comes first: the setup focused 1, the message then
         // focused 5, which gives 5, 1.
         EXPECT_EQ(s.window_tracker.mru_order(), (std::vector<WindowId>{5, 1}));
       },
       {}},
      {"the first cursor move in the drag's window starts the move",
       [](Korvel& s) { s.pane_drag = PaneDrag{2, 0, {}, std::nullopt}; },
       [] { return message::WindowTracking{2, window::CursorMoved{{10.0F, 20.0F}}}; },
       [](const Korvel& s) {
         // Tests the drag before its cursor, since reading the cursor needs a drag, and stops here
         // if either is absent because the next line dereferences both.
         ASSERT_TRUE(s.pane_drag && s.pane_drag->first_cursor);
         EXPECT_EQ(*s.pane_drag->first_cursor, (window::Point{10.0F, 20.0F}));
       },
       {}},
      {"a cursor move in another window leaves the drag alone",
       [](Korvel& s) { s.pane_drag = PaneDrag{2, 0, {}, std::nullopt}; },
       [] { return message::WindowTracking{3, window::CursorMoved{{10.0F, 20.0F}}}; },
       [](const Korvel& s) { EXPECT_FALSE(s.pane_drag->first_cursor); }, {}},
      {"a typing pause with nothing waiting writes nothing", [](Korvel&) {},
       [] { return message::SettingsWriteDue{1}; },
       [](const Korvel& s) { EXPECT_FALSE(s.pending_settings_write); }, {}},
  };
}

}  // namespace korvel::ui::app::update_rows
