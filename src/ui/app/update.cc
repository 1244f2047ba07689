/*
 * Changes the application's state by one message and returns the follow-up work as a task. Each
 * message goes by its type to one handler; closed windows and window tracking are dealt with right
 * here. Account changes are followed before the handler runs and the package owner after it, so
 * the order within update() matters. Opening a window takes two rounds: a task asks for it, and
 * the reply becomes a message carrying the new id.
 */
#include "ui/app/update.h"

#include "base/log.h"
#include "base/overloaded.h"
#include "ui/app/account_actions.h"
#include "ui/app/area_prefs.h"
#include "ui/app/package_owner.h"
#include "ui/app/routes.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {

using window_kit::WindowOpened;
using window_kit::WindowReply;
using window_kit::WindowSettings;
namespace window_command = window_kit::window_command;
namespace {

// What refers to the id whatever the window's kind is cleared first, since the branches below
// return early. A pane drag ends here only when its own window closes; a drag in another window
// goes on.
AppTask window_closed(Korvel& state, WindowId id) {
  state.window_tracker.forget(id);
  state.closing_windows.erase(id);
  if (state.pane_drag && state.pane_drag->window == id) state.pane_drag.reset();

  if (state.main_windows.contains(id)) return main_window_closed(state, id);
  if (state.automations_windows.erase(id) > 0) return AppTask::none();
  if (state.settings_windows.erase(id) > 0) {
    flush_settings_write(state);
    return AppTask::none();
  }
  // Reached by every id the maps above do not hold; for an unknown one the erase does nothing.
  state.map_editor_windows.erase(id);
  return AppTask::none();
}

AppTask track(Korvel& state, message::WindowTracking m) {
  state.window_tracker.record(m.window, m.event);
  if (const auto* moved = std::get_if<window::CursorMoved>(&m.event)) {
    // The first cursor position of a drag is kept and later moves leave it alone; moves in other
    // windows do not count.
    if (state.pane_drag && state.pane_drag->window == m.window && !state.pane_drag->first_cursor) {
      state.pane_drag->first_cursor = moved->position;
    }
  }
  return AppTask::none();
}

}  // namespace

const std::shared_ptr<spdlog::logger>& update_log() {
  static const auto l = logger("korvel_ui");
  return l;
}

void warn_unknown_window(WindowId id) { update_log()->warn("Received message for unknown window index: {}", id); }

// `opened` moves into the callback because the id is known only once the reply arrives. A reply
// that holds no WindowOpened makes std::get throw.
AppTask open_window(WindowSettings settings, std::function<Message(WindowId)> opened) {
  return AppTask::window(window_command::Open{settings}, [opened = std::move(opened)](const WindowReply& reply) {
    return opened(std::get<WindowOpened>(reply).id);
  });
}

// A Message alternative with no handler in the list fails to compile, so a new message needs its
// line here.
AppTask update(Korvel& state, Message message) {
  follow_account(state);
  AppTask out = std::visit(
      Overloaded{
          [&](message::WindowClosed m) { return window_closed(state, m.window); },
          [&](message::Account m) { return route_account(state, std::move(m)); },
          [&](message::RefreshSession) { return refresh_session(state); },
          [&](message::CheckForUpdates) { return check_for_updates(state); },
          [&](message::Main m) { return route_main(state, std::move(m)); },
          [&](message::SessionEvent m) { return route_session_event(state, std::move(m)); },
          [&](message::Session m) { return route_session(state, std::move(m)); },
          [&](message::MainWindowOpened m) { return main_window_opened(state, std::move(m)); },
          [](message::HookWindowForShutdown) { return AppTask::none(); },
          [](message::OpenMainWindow) { return open_main_window(); },
          [&](message::Automations m) { return route_automations(state, std::move(m)); },
          [&](message::AutomationsOpened m) { return automations_opened(state, std::move(m)); },
          [&](message::OpenAutomations m) { return open_automations(state, std::move(m)); },
          [&](message::MapEditor m) { return route_map_editor(state, std::move(m)); },
          [&](message::MapEditorOpened m) { return map_editor_opened(state, std::move(m)); },
          [](message::OpenMapEditor m) { return open_map_editor(std::move(m)); },
          [&](message::Settings m) { return route_settings(state, std::move(m)); },
          [&](message::SettingsOpened m) { return settings_opened(state, std::move(m)); },
          [&](message::OpenSettings) { return open_settings(state); },
          [&](const message::BroadcastLocation& m) { return broadcast_location(state, m); },
          [&](message::ReconcileAreaPrefs) { return reconcile_area_prefs(state); },
          [&](message::AreaPrefsFetched m) { return area_prefs_fetched(state, std::move(m)); },
          [&](message::AreaPrefPushed m) { return area_pref_pushed(state, std::move(m)); },
          [&](message::WindowTracking m) { return track(state, std::move(m)); },
          [&](message::SettingsWriteDue m) { return settings_write_due(state, m); },
      },
      std::move(message));
  // Runs on the state as the handler left it; its task joins the handler's own.
  out.append(follow_package_owner(state));
  return out;
}

}  // namespace korvel::ui::app
