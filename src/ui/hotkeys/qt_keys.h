#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <Qt>

#include "core/keys/keymap.h"

class QKeyEvent;

// Qt's key events in the hotkey key model: the logical key from Qt's key
// code and the event text, the physical key from the native scan code.
namespace korvel::ui::hotkeys {

// What one key press is, as hotkeys see it.
struct KeyPress {
  keys::LogicalKey logical;
  keys::PhysicalKey physical;
  keys::ModifierSet modifiers;
};

[[nodiscard]] KeyPress key_press_from_event(const QKeyEvent& event);

// The named key for a Qt key code, if it is one.
[[nodiscard]] std::optional<keys::NamedKey> named_key_from_qt(int qt_key);
// The logical key of a press: a named key, else the produced character
// (for a control combination, the key's own character), else unidentified.
[[nodiscard]] keys::LogicalKey logical_key_from_qt(int qt_key, const QString& text,
                                                     Qt::KeyboardModifiers modifiers);
// The key code for a Linux input event code (what X11 and Wayland report as
// scan code minus 8).
[[nodiscard]] std::optional<keys::KeyCode> key_code_from_evdev(std::uint32_t evdev);
// The physical key for a native scan code: 0 means the platform gave none.
[[nodiscard]] keys::PhysicalKey physical_key_from_scan_code(std::uint32_t scan_code);
[[nodiscard]] keys::ModifierSet modifiers_from_qt(Qt::KeyboardModifiers modifiers);

// Whether the logical key is one of the four modifier keys.
[[nodiscard]] bool is_modifier_key(const keys::LogicalKey& key);

}  // namespace korvel::ui::hotkeys
