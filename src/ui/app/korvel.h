#pragma once

// The application state: one per process, changed only by `update` on the
// user-interface thread. Every window's state and every session belong to it.
// The settings window's state, the map editor's model and the sessions
// (ui/sessions/open_sessions.h) are only declared here: the files that route
// them include their windows' headers, and ui/sessions/managed_session.h.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config/home.h"
#include "core/config/map_scopes.h"
#include "core/config/settings.h"
#include "ui/app/cloud_account.h"
#include "ui/app/message.h"
#include "ui/sessions/open_sessions.h"
#include "ui/window/window_tracker.h"
#include "ui/windows/automations_window/automations_window.h"
#include "ui/windows/korvel_window/korvel_window.h"
#include "ui/windows/map_editor_window/map_editor_window.h"
#include "ui/windows/settings_window/saving.h"

namespace korvel::ui {
struct SettingsWindow;
}
namespace korvel::ui::map_editor_window::commands {
class SharedClipboard;
}

namespace korvel::ui::app {

// A pane being dragged out of a main window: started in `window`, moving
// once the first cursor position there was seen.
struct PaneDrag {
  WindowId window = 0;
  korvel_window::PaneHandle handle = 0;  // the pane's handle in the source window's grid
  layout::PaneRef pane;
  std::optional<window::Point> first_cursor;
};

using AreaPrefs = std::map<map::AreaId, config::MapAreaPref, config::MapIdLess>;

struct Korvel {
  config::Home home;  // where every file of the client lives
  // What the main windows remember across openings and starts, shared with each.
  std::shared_ptr<korvel_window::Remembered> remembered = std::make_shared<korvel_window::Remembered>();
  CloudAccount account;
  sessions::OpenSessions sessions;
  window::WindowTracker window_tracker;
  std::optional<PaneDrag> pane_drag;
  config::AreaIdSet disabled_areas;
  AreaPrefs area_prefs;
  config::AreaIdSet area_prefs_not_found;
  // Pushes on their way to the service, with the flag each carries: one per
  // area at a time, so an answer is only taken while it still says what the
  // user last chose.
  std::map<map::AreaId, bool, config::MapIdLess> area_prefs_in_flight;
  config::MapScopes map_scopes;
  // What map editor windows copy and paste, shared by all of them.
  std::shared_ptr<map_editor_window::commands::SharedClipboard> entity_clipboard;
  std::set<WindowId> closing_windows;
  std::map<WindowId, KorvelWindow> main_windows;
  std::map<WindowId, AutomationsWindow> automations_windows;
  std::map<WindowId, MapEditorWindow> map_editor_windows;
  std::map<WindowId, SettingsWindow> settings_windows;
  // Settings changed by typing, applied already and written once the typing
  // pauses; the generation names the latest such change.
  std::optional<settings_window::SettingsChange> pending_settings_write;
  // settings.json as read when that change began.
  std::optional<config::SettingsLoad> pending_settings_file;
  std::uint64_t settings_write_generation = 0;
  // Start-up problems the user should see (an unreadable settings file);
  // shown in the first main window until dismissed.
  std::vector<std::string> startup_warnings;
  // The owner the servers' locks last took for the user's own packages (a
  // nickname, none for "local"); none until the first step looked.
  std::optional<std::optional<std::string>> package_owner;

  Korvel(config::Home files, CloudAccount cloud);
  ~Korvel();
  Korvel(Korvel&&);
  Korvel& operator=(Korvel&&);
};

}  // namespace korvel::ui::app
