#pragma once

// Each window's title and theme, recomputed whenever the toolkit asks, so a
// change of palette re-colours every main window at its next redraw.

#include <string>

#include "theme/theme.h"
#include "ui/app/korvel.h"

namespace korvel::ui::app {

[[nodiscard]] std::string title(const Korvel& state, WindowId id);

// Main windows follow the terminal palette; every other window, and a window
// not known yet, keeps the built-in theme with darker borders.
[[nodiscard]] theme::Theme theme(const Korvel& state, WindowId id);

// What a window shows, by the map its id is found in first.
enum class WindowKind { Main, Automations, MapEditor, Settings, Unknown };
[[nodiscard]] WindowKind window_kind(const Korvel& state, WindowId id);

}  // namespace korvel::ui::app
