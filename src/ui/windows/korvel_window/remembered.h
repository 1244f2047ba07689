#pragma once

// What the main windows remember between openings and starts, kept in
// main-window.json in the home directory:
// - whether the menu (the toolbar with Connect, Automations, Map Editor and
//   Settings) shows: the user's choice, made with the menu button only;
// - the server used last, which the connect dialog opens on.
// The application loads it at start-up and shares one record with every
// main window, on the interface thread.

#include <optional>
#include <string>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::ui::korvel_window {

inline constexpr const char* kRememberedFile = "main-window.json";

struct Remembered {
  bool menu_open = true;
  std::optional<std::string> last_server;
  friend bool operator==(const Remembered&, const Remembered&) = default;
};

// What the file holds; what it lacks (or a file that cannot be read) keeps
// the defaults.
[[nodiscard]] Remembered load_remembered(const config::Home& home);
// Writes the file (blocking: run it off the interface thread).
[[nodiscard]] Status save_remembered(const config::Home& home, const Remembered& remembered);

}  // namespace korvel::ui::korvel_window
