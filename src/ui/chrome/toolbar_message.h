#pragma once

#include <cstdint>

// What the pieces of a borderless main window's title bar report: one byte
// per button, which the window maps to its actions.
namespace korvel::ui::chrome::toolbar {

enum class Message : std::uint8_t {
  ConnectPressed = 0,
  SettingsPressed = 1,
  AutomationsPressed = 2,
  MapEditorPressed = 3,
  MenuPressed = 4,
  DragPressed = 5,
  MinimizePressed = 6,
  MaximizePressed = 7,
  ClosePressed = 8,
};

}  // namespace korvel::ui::chrome::toolbar
