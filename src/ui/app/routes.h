#pragma once

// The routing of each kind of window's messages, one file per kind
// (route_main.cc, route_session.cc, route_automations.cc,
// route_map_editor.cc, route_settings.cc), for `update` to dispatch to.
// Private to the files of `update`.

#include <functional>
#include <memory>

#include <spdlog/fwd.h>

#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::app {

// Shared by the routes.
[[nodiscard]] const std::shared_ptr<spdlog::logger>& update_log();
void warn_unknown_window(WindowId id);
[[nodiscard]] AppTask open_window(window_kit::WindowSettings settings, std::function<Message(WindowId)> opened);

[[nodiscard]] AppTask route_main(Korvel& state, message::Main m);
[[nodiscard]] AppTask main_window_opened(Korvel& state, message::MainWindowOpened m);
[[nodiscard]] AppTask open_main_window();
// The main window `id` has closed: the sessions whose main pane it showed
// close with it, and its other panes move to the windows left.
[[nodiscard]] AppTask main_window_closed(Korvel& state, WindowId id);

[[nodiscard]] AppTask route_session(Korvel& state, message::Session m);
[[nodiscard]] AppTask route_session_event(Korvel& state, message::SessionEvent m);

[[nodiscard]] AppTask route_automations(Korvel& state, message::Automations m);
[[nodiscard]] AppTask automations_opened(Korvel& state, message::AutomationsOpened m);
[[nodiscard]] AppTask open_automations(const Korvel& state, message::OpenAutomations m);

[[nodiscard]] AppTask route_map_editor(Korvel& state, message::MapEditor m);
[[nodiscard]] AppTask map_editor_opened(Korvel& state, message::MapEditorOpened m);
[[nodiscard]] AppTask open_map_editor(message::OpenMapEditor m);
// Every map editor window learns a session's current map location.
[[nodiscard]] AppTask broadcast_location(Korvel& state, const message::BroadcastLocation& m);

[[nodiscard]] AppTask route_settings(Korvel& state, message::Settings m);
[[nodiscard]] AppTask settings_opened(Korvel& state, message::SettingsOpened m);
// Opens the settings window, or brings the open one forward.
[[nodiscard]] AppTask open_settings(const Korvel& state);
// Writes the settings changed by typing when no later typing moved on.
[[nodiscard]] AppTask settings_write_due(Korvel& state, message::SettingsWriteDue m);
// Writes what typing left unwritten, at once.
void flush_settings_write(Korvel& state);

}  // namespace korvel::ui::app
