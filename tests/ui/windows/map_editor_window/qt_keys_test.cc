// Qt's key presses as the map editor's key table reads them.

#include <QKeyEvent>
#include <gtest/gtest.h>

#include "ui/windows/map_editor_window/qt_keys.h"

namespace korvel::ui::map_editor_window {
namespace {

// Each row sends one press through key_press_of and then editor_hotkey. Ctrl+Z has to come out as
// Undo from the control character 0x1a as well as from the text Z.
TEST(MapEditorQtKeys, LettersGoByTheKeyWhateverTheTextAndModifiersMapAsTheTableSays) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    std::optional<EditorHotkey> hotkey;
  };
  const std::vector<Case> cases = {
      {Qt::Key_Z, Qt::ControlModifier, QString(QChar(0x1a)), hotkey::Undo{}},     // Ctrl+Z
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(0x1a)), hotkey::Redo{}},  // Ctrl+Shift+Z
      {Qt::Key_Z, Qt::ControlModifier, "Z", hotkey::Undo{}},                      // Caps Lock
      {Qt::Key_Z, Qt::MetaModifier, "z", std::nullopt},                          // Super
      {Qt::Key_Z, Qt::NoModifier, "z", std::nullopt},
      {Qt::Key_PageUp, Qt::ControlModifier, "", hotkey::RaiseSelection{}},
      {Qt::Key_Delete, Qt::NoModifier, "", hotkey::Delete{}},
      {Qt::Key_Shift, Qt::ShiftModifier, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.mods, c.text);
    const auto press = key_press_of(event, false);
    // A press that key_press_of drops counts as no hotkey, so a nullopt row passes whichever of
    // the two steps refused it.
    const auto hotkey = press ? editor_hotkey(*press) : std::nullopt;
    // ASSERT ends the test on a mismatch, so c.hotkey holds a value wherever it is read below.
    ASSERT_EQ(hotkey.has_value(), c.hotkey.has_value()) << c.key;
    if (hotkey) {
      // Compares only which hotkey it is, not the fields inside it.
      EXPECT_EQ(hotkey->index(), c.hotkey->index()) << c.key;
    }
  }
  const QKeyEvent typed(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  // The rows above pass false; with true, a plain Backspace maps to no hotkey.
  EXPECT_FALSE(editor_hotkey(*key_press_of(typed, true)));
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
