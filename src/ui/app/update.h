#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/app/url_launcher.h"

namespace korvel::ui::app {

// How each kind of window opens.
[[nodiscard]] WindowSettings main_window_settings();
[[nodiscard]] WindowSettings automations_window_settings();
[[nodiscard]] WindowSettings map_editor_window_settings();
[[nodiscard]] WindowSettings settings_window_settings();

// The program's download page, opened from the upgrade banner.
inline constexpr std::string_view kDownloadPageUrl = "https://korvel.app/download";

// Applies one message; the only place where the state changes.
[[nodiscard]] AppTask update(Korvel& state, Message message);

// Closes a session everywhere: shut down, removed from the store and from
// every main window's layout.
[[nodiscard]] AppTask close_session(Korvel& state, session::SessionId session);

}  // namespace korvel::ui::app
