/*
 * Turns a Qt key event into the modifiers, key and captured flag that the editor's key table works
 * with. The key is sought in three steps: the named keys, the letters by key code, then a single
 * printable ASCII character from the event's text. The first step that fits returns, and a press
 * that fits none gives no value.
 */
#include "ui/windows/map_editor_window/qt_keys.h"

#include <QKeyEvent>

namespace korvel::ui::map_editor_window {

std::optional<KeyPress> key_press_of(const QKeyEvent& event, bool captured) {
  KeyPress press;
  const Qt::KeyboardModifiers mods = event.modifiers();
  press.ctrl = mods.testFlag(Qt::ControlModifier);
  press.shift = mods.testFlag(Qt::ShiftModifier);
  press.alt = mods.testFlag(Qt::AltModifier);
  // On macOS Qt by default reports Command as ControlModifier and Control as MetaModifier, so ctrl
  // and super follow that swap.
  press.super = mods.testFlag(Qt::MetaModifier);
  press.captured = captured;
  const int key = event.key();
  switch (key) {
    case Qt::Key_Backspace: press.key = NamedKey::Backspace; return press;
    case Qt::Key_Delete: press.key = NamedKey::Delete; return press;
    case Qt::Key_Up: press.key = NamedKey::ArrowUp; return press;
    case Qt::Key_Down: press.key = NamedKey::ArrowDown; return press;
    case Qt::Key_Left: press.key = NamedKey::ArrowLeft; return press;
    case Qt::Key_Right: press.key = NamedKey::ArrowRight; return press;
    case Qt::Key_PageUp: press.key = NamedKey::PageUp; return press;
    case Qt::Key_PageDown: press.key = NamedKey::PageDown; return press;
    case Qt::Key_Escape: press.key = NamedKey::Escape; return press;
    default: break;
  }
  // Qt names letters by their upper-case code whatever Shift, Caps Lock or
  // Ctrl did to the text.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    // Key_C lies 2 past Key_A and gives "c"; with Shift held it is still "c", told apart by
    // press.shift.
    press.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    return press;
  }
  // Here Shift does change the key: on a US layout Shift+1 gives "!" with shift set. The range
  // leaves out control characters and whatever would not fit the cast to char.
  const QString text = event.text();
  if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x7f) {
    press.key = std::string(1, static_cast<char>(text[0].unicode()));
    return press;
  }
  return std::nullopt;
}

}  // namespace korvel::ui::map_editor_window
