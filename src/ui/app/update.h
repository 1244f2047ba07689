#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/window_kit/url_launcher.h"

namespace korvel::ui::app {

// How each kind of window opens.
[[nodiscard]] window_kit::WindowSettings main_window_settings();
[[nodiscard]] window_kit::WindowSettings automations_window_settings();
[[nodiscard]] window_kit::WindowSettings map_editor_window_settings();
[[nodiscard]] window_kit::WindowSettings settings_window_settings();

// Applies one message; the only place where the state changes.
[[nodiscard]] AppTask update(Korvel& state, Message message);

// Closes a session everywhere: shut down, removed from the store and from
// every main window's layout.
[[nodiscard]] AppTask close_session(Korvel& state, session::SessionId session);

}  // namespace korvel::ui::app
