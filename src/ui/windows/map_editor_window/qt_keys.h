#pragma once

// A Qt key press in the terms of the map editor's key table: the logical
// key (letters by the key, not by the text Shift or Caps Lock make), the
// modifiers, and whether a widget took the press.

#include <optional>

#include "ui/windows/map_editor_window/editor_hotkeys.h"

class QKeyEvent;

namespace korvel::ui::map_editor_window {

// None for keys the table never names (modifier keys alone, function keys…).
[[nodiscard]] std::optional<KeyPress> key_press_of(const QKeyEvent& event, bool captured);

}  // namespace korvel::ui::map_editor_window
