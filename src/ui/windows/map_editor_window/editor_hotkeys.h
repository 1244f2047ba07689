#pragma once

// The map editor's keyboard commands and the translation of a key press
// into one. Only presses no widget took count, so Backspace in a focused
// field never deletes the selection. The command key is Ctrl (Ctrl+Z undo,
// Ctrl+Shift+Z or Ctrl+Y redo); Alt is not looked at, and a press with the
// Super key held, which belongs to the desktop, is none of the editor's.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace korvel::ui::map_editor_window {

namespace hotkey {
struct Delete {};
struct Move {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};
struct Undo {};
struct Redo {};
struct Copy {};
struct Cut {};
struct Paste {};
struct Escape {};
struct LevelUp {};
struct LevelDown {};
struct RaiseSelection {};
struct LowerSelection {};
// The canvas tools by their letters (S, R, L, B), as their tooltips say.
struct Tool {
  enum class Kind : std::uint8_t { Select, AddRoom, AddLabel, AddShape };
  Kind kind = Kind::Select;
};
}  // namespace hotkey

using EditorHotkey =
    std::variant<hotkey::Delete, hotkey::Move, hotkey::Undo, hotkey::Redo, hotkey::Copy, hotkey::Cut, hotkey::Paste,
                 hotkey::Escape, hotkey::LevelUp, hotkey::LevelDown, hotkey::RaiseSelection, hotkey::LowerSelection,
                 hotkey::Tool>;

enum class NamedKey : std::uint8_t {
  Backspace,
  Delete,
  ArrowUp,
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  PageUp,
  PageDown,
  Escape,
};

// A key press as the toolkit reports it: a named key or the key's own
// character (unshifted), the modifiers held, and whether a widget took it.
struct KeyPress {
  std::variant<NamedKey, std::string> key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  bool captured = false;
};

[[nodiscard]] std::optional<EditorHotkey> editor_hotkey(const KeyPress& press);

}  // namespace korvel::ui::map_editor_window
