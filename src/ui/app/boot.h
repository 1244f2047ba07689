#pragma once

#include <string>
#include <vector>

#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

struct Booted {
  Korvel state;
  AppTask task;  // opens the first main window, then the account's start-up work
};

// The application's start: asks for the first main window, loads the
// settings and applies the display preferences, loads the area preferences
// and map scopes, moves maps out of the old global store, and reads the
// stored cloud session. Never fails: every problem is logged and a default
// used; problems the user should know of are kept for the first window.
[[nodiscard]] Booted init(const config::Home& home);

// The user-facing line for a settings file that could not be read.
[[nodiscard]] std::string settings_warning_text(const Error& problem);
// The same for the map scopes file.
[[nodiscard]] std::string map_scopes_warning_text(const Error& problem);

}  // namespace korvel::ui::app
