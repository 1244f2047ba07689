/*
 * Drives the recording widget with synthetic clicks and key presses, and checks the text it
 * reports, the presses it consumes and the definition its key list is saved as. A click starts a
 * recording, modifier presses extend the list while it keeps listening, and the first other key
 * ends it. Recorder plays the owner: its callback logs the reported list as text and hands it back
 * through set_keys.
 */
#include "ui/hotkeys/hotkey_input.h"

#include <linux/input-event-codes.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "core/config/hotkey_file.h"
#include "ui/qt_app.h"

namespace korvel::ui::hotkeys {
namespace {

using keys::KeyCode;
using keys::MaybePhysicalKey;
using keys::NamedKey;

// X keyboard codes are the evdev codes plus 8: KEY_MACRO is 112, so its press carries scan code
// 120, the number in the "Unknown key (Xkb(120))" row.
constexpr std::uint32_t kXkb = 8;

// Records what the widget reports and hands the list back, as the owner does.
struct Recorder {
  explicit Recorder(bool physical)
      : input(34, {}, [this](const KeyList& keys) {
          // Formatted as if listening, so the report a click makes reads "listening..." and not
          // "click to record".
          reports.push_back(HotkeyInput::create_text(keys, true));
          input.set_keys(keys);
        }, physical) {
    input.show();
  }

  void click() { QTest::mouseClick(&input, Qt::LeftButton); }
  // Returns whether the press was consumed.
  bool key(int qt_key, Qt::KeyboardModifiers modifiers, std::uint32_t evdev, const QString& text = {}) {
    // The scan code carries the key's position; the native virtual key and native modifiers stay
    // 0. The widget has no parent that an ignored press could pass to, so the accepted flag is its
    // own answer.
    QKeyEvent event(QEvent::KeyPress, qt_key, modifiers, evdev + kXkb, 0, 0, text);
    QApplication::sendEvent(&input, &event);
    return event.isAccepted();
  }

  // Order matters: the application must exist before the widget, and reports must outlive input,
  // whose callback appends to it.
  QApplication& app = test::qt_app();
  std::vector<std::string> reports;
  HotkeyInput input;
};

TEST(HotkeyInputTest, RecordsModifiersThenThePhysicalKey) {
  Recorder r(true);
  EXPECT_EQ(HotkeyInput::create_text(r.input.keys(), r.input.listening()), "click to record");
  r.click();
  EXPECT_TRUE(r.input.listening());
  EXPECT_TRUE(r.key(Qt::Key_Control, Qt::ControlModifier, KEY_LEFTCTRL));
  // Some platforms leave a modifier's own flag off its press.
  EXPECT_TRUE(r.key(Qt::Key_Shift, Qt::ControlModifier, KEY_LEFTSHIFT));
  // The key that ends the recording is recorded but not consumed, unlike the modifiers before it.
  EXPECT_FALSE(r.key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, KEY_K, "K"));
  EXPECT_EQ(r.reports, (std::vector<std::string>{"listening...", "Ctrl", "Ctrl+Shift", "Ctrl+Shift+K"}));
  EXPECT_FALSE(r.input.listening());
  EXPECT_EQ(HotkeyInput::create_text(r.input.keys(), false), "Ctrl+Shift+K");

  // Saved, the list becomes the definition's key and modifiers.
  config::HotkeyDefinition def;
  keys::set_key_and_modifiers_from_maybe_physical(def, r.input.keys());
  EXPECT_EQ(def.key, "Code(KeyK)");
  EXPECT_EQ(def.modifiers, (std::vector<std::string>{"CTRL", "SHIFT"}));

  // After recording, presses are ignored.
  r.reports.clear();
  EXPECT_FALSE(r.key(Qt::Key_A, Qt::NoModifier, KEY_A, "a"));
  EXPECT_TRUE(r.reports.empty());
}

TEST(HotkeyInputTest, LogicalRecordingAndSpecialKeys) {
  struct Case {
    bool physical;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    std::uint32_t evdev;
    QString text;
    std::string shown;
  } cases[] = {
      {true, Qt::Key_F5, Qt::NoModifier, KEY_F5, "", "F5"},
      {false, Qt::Key_F5, Qt::NoModifier, KEY_F5, "", "F5"},
      {false, Qt::Key_Escape, Qt::NoModifier, KEY_ESC, "\x1b", "Escape"},
      {false, Qt::Key_Tab, Qt::NoModifier, KEY_TAB, "\t", "Tab"},
      {false, Qt::Key_A, Qt::AltModifier | Qt::MetaModifier, KEY_A, "a", "Alt+Super+A"},
      {true, Qt::Key_unknown, Qt::NoModifier, KEY_MACRO, "", "Unknown key (Xkb(120))"},
      {false, Qt::Key_unknown, Qt::NoModifier, KEY_MACRO, "", "Unknown key"},
  };
  for (const auto& c : cases) {
    Recorder r(c.physical);
    r.click();
    r.key(c.qt_key, c.modifiers, c.evdev, c.text);
    // One report from the click and one from the key. Recording has then ended, which is why each
    // row needs a new Recorder.
    ASSERT_EQ(r.reports.size(), 2U);
    EXPECT_EQ(r.reports[1], c.shown);
    EXPECT_FALSE(r.input.listening());
  }
}

TEST(HotkeyInputTest, OnlyModifiersKeepListeningAndSaveAsUnidentified) {
  Recorder r(true);
  r.click();
  r.key(Qt::Key_Shift, Qt::ShiftModifier, KEY_LEFTSHIFT);
  EXPECT_TRUE(r.input.listening());
  // Another click restarts the recording.
  r.click();
  EXPECT_EQ(r.reports.back(), "listening...");
  r.key(Qt::Key_Shift, Qt::ShiftModifier, KEY_LEFTSHIFT);
  EXPECT_TRUE(r.input.listening());
  config::HotkeyDefinition def;
  keys::set_key_and_modifiers_from_maybe_physical(def, r.input.keys());
  // With no key after the modifiers, the saved key is a placeholder but the modifiers are kept.
  EXPECT_EQ(def.key, "UNIDENTIFIED");
  EXPECT_EQ(def.modifiers, (std::vector<std::string>{"SHIFT"}));
}

TEST(HotkeyInputTest, WithoutAChangeFunctionAClickStillListens) {
  test::qt_app();
  HotkeyInput input(34, {MaybePhysicalKey::code(KeyCode::KeyA)}, nullptr, true);
  input.show();
  EXPECT_EQ(HotkeyInput::create_text(input.keys(), false), "A");
  QTest::mouseClick(&input, Qt::LeftButton);
  EXPECT_TRUE(input.listening());
  // A right click neither stops nor restarts the recording.
  QTest::mouseClick(&input, Qt::RightButton);
  EXPECT_TRUE(input.listening());
  EXPECT_EQ(input.sizeHint().height(), 34);
}

}  // namespace
}  // namespace korvel::ui::hotkeys
