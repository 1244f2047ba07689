/*
 * Translates a key press into an editor command without keeping any state. Captured presses and
 * those with Super are refused first, then named keys are matched, then single letters with or
 * without Ctrl. An empty result means the editor has no command for the press.
 */
#include "ui/windows/map_editor_window/editor_hotkeys.h"

namespace korvel::ui::map_editor_window {

std::optional<EditorHotkey> editor_hotkey(const KeyPress& press) {
  if (press.captured || press.super) return std::nullopt;
  if (const auto* named = std::get_if<NamedKey>(&press.key)) {
    switch (*named) {
      case NamedKey::Backspace:
      case NamedKey::Delete: return hotkey::Delete{};
      // Up is negative y: one press moves by one unit, and the modifiers are not looked at.
      case NamedKey::ArrowUp: return hotkey::Move{0, -1};
      case NamedKey::ArrowDown: return hotkey::Move{0, 1};
      case NamedKey::ArrowLeft: return hotkey::Move{-1, 0};
      case NamedKey::ArrowRight: return hotkey::Move{1, 0};
      case NamedKey::PageUp:
        if (press.ctrl) return hotkey::RaiseSelection{};
        return hotkey::LevelUp{};
      case NamedKey::PageDown:
        if (press.ctrl) return hotkey::LowerSelection{};
        return hotkey::LevelDown{};
      case NamedKey::Escape: return hotkey::Escape{};
    }
    return std::nullopt;
  }
  const std::string& text = std::get<std::string>(press.key);
  // The size counts bytes, so empty text and characters of several UTF-8 bytes stop here.
  if (text.size() != 1) return std::nullopt;
  char c = text[0];
  // Folds ASCII capitals, so Ctrl+Shift+Z matches 'z' even when it arrives as "Z".
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!press.ctrl) {
    if (press.shift || press.alt) return std::nullopt;
    using K = hotkey::Tool::Kind;
    switch (c) {
      case 's': return hotkey::Tool{K::Select};
      case 'r': return hotkey::Tool{K::AddRoom};
      case 'l': return hotkey::Tool{K::AddLabel};
      case 'b': return hotkey::Tool{K::AddShape};
      default: return std::nullopt;
    }
  }
  // With Ctrl held, Shift matters only for 'z'.
  switch (c) {
    case 'z':
      if (press.shift) return hotkey::Redo{};
      return hotkey::Undo{};
    case 'y': return hotkey::Redo{};
    case 'c': return hotkey::Copy{};
    case 'x': return hotkey::Cut{};
    case 'v': return hotkey::Paste{};
    default: return std::nullopt;
  }
}

}  // namespace korvel::ui::map_editor_window
