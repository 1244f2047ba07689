/*
 * Checks the command line's key handling from Qt event to published message, and the conversions
 * from Qt keys and scan codes that hotkey matching rests on. In the fixture, a message goes from
 * the widget to a real SessionInput, whose resulting text and selection are written back to the
 * widget, while descriptions and runtime actions are kept for the checks. Hotkeys are registered
 * on that same SessionInput, so a press is matched against live state. Other tests use the widget
 * alone for colours, font and byte-based selection, or call the conversion functions directly with
 * tables of expected keys.
 */
#include "ui/hotkeys/hotkey_matching_input.h"

#include <linux/input-event-codes.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <QFontDatabase>

#include "core/config/hotkey_file.h"
#include "ui/palette_scope.h"
#include "ui/qt_app.h"

namespace korvel::ui::hotkeys {
namespace {

using keys::KeyCode;
using keys::LogicalKey;
using keys::NamedKey;
using session_input::SessionInput;

constexpr std::uint32_t kXkb = 8;  // X keyboard codes are Linux codes + 8

// The key text picks the kind of match: "ArrowUp" is a named key, "Code(KeyA)" a position on the
// keyboard and "Character(a)" what the layout produces there.
config::HotkeyDefinition hotkey(std::string key, std::vector<std::string> modifiers) {
  config::HotkeyDefinition def;
  def.key = std::move(key);
  def.modifiers = std::move(modifiers);
  return def;
}

// Turns a message into text so that whole lists can be compared, for instance "Hotkey(11)" or
// "InputChanged(c)". A message type without a branch becomes "?" and fails the comparison instead
// of the build.
std::string describe(const Message& m) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, session_input::InputChanged>) return "InputChanged(" + v.text + ")";
        if constexpr (std::is_same_v<T, session_input::Submit>) return "Submit";
        if constexpr (std::is_same_v<T, session_input::HotkeyPressed>) return "Hotkey(" + std::to_string(v.id) + ")";
        if constexpr (std::is_same_v<T, session_input::HistoryUp>) return "HistoryUp";
        if constexpr (std::is_same_v<T, session_input::HistoryDown>) return "HistoryDown";
        if constexpr (std::is_same_v<T, session_input::Complete>) return "Complete";
        if constexpr (std::is_same_v<T, session_input::Blurred>) return "Blurred";
        return "?";
      },
      m);
}

// A window with the command line and a second field to move focus to. The
// command line's messages are applied to a real SessionInput.
class CommandLineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    input = new HotkeyMatchingInput(&window);
    other = new QLineEdit(&window);
    layout->addWidget(input);
    layout->addWidget(other);
    input->set_on_message([this](const Message& m) {
      published.push_back(describe(m));
      // The state decides what a message means; the field only shows the outcome. The operation
      // comes after show_text because its range refers to the new text, as when a recalled history
      // line is selected.
      const auto effects = state.update(m, session_input::CommandInputBehavior::Clear);
      if (effects.action) actions.push_back(*effects.action);
      input->show_text(state.text());
      if (effects.operation) input->apply(*effects.operation);
    });
    configure_command_line(*input, state);
    window.show();
    // Key handling depends on focus, so the window is made active and pending events run before
    // the check. A failed ASSERT here keeps the test body from running.
    QApplication::setActiveWindow(&window);
    input->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(input->hasFocus());
  }

  // Closing the window moves focus and would publish into torn-down members.
  void TearDown() override { input->set_on_message({}); }

  // A key press with the scan code a US keyboard gives the key.
  void press(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text, std::uint32_t evdev,
             QWidget* target = nullptr) {
    QWidget* to = target != nullptr ? target : static_cast<QWidget*>(input);
    // Qt offers a key as ShortcutOverride before it delivers the press, which lets a widget claim
    // it ahead of shortcuts. An event sent directly skips that step, so both are sent here by
    // hand.
    QKeyEvent override_event(QEvent::ShortcutOverride, qt_key, modifiers, evdev + kXkb, 0, 0, text);
    QApplication::sendEvent(to, &override_event);
    QKeyEvent event(QEvent::KeyPress, qt_key, modifiers, evdev + kXkb, 0, 0, text);
    QApplication::sendEvent(to, &event);
  }

  QApplication& app = test::qt_app();  // before any widget
  // Owns input and other through Qt's parent links. Members are destroyed in reverse order, so
  // state, published and actions are gone before this window is.
  QWidget window;
  HotkeyMatchingInput* input = nullptr;
  QLineEdit* other = nullptr;
  SessionInput state;
  std::vector<std::string> published;
  std::vector<session::RuntimeAction> actions;
};

TEST_F(CommandLineFixture, TypingEditsAndEnterSubmits) {
  QTest::keyClicks(input, "look");
  EXPECT_EQ(state.text(), "look");
  QTest::keyClick(input, Qt::Key_Return);
  // Typing four letters produced no runtime action; only Enter did.
  ASSERT_EQ(actions.size(), 1U);
  EXPECT_EQ(*std::get<session::RuntimeAction::SubmitLine>(actions[0].value).text, "look");
  EXPECT_EQ(input->text(), "");
  // ArrowUp walks the history, and the recalled line is selected.
  QTest::keyClick(input, Qt::Key_Up);
  EXPECT_EQ(input->text(), "look");
  EXPECT_EQ(input->selectedText(), "look");
}

// Hotkeys 13 to 15 overlap on purpose: a press can match by character, by position or by both, and
// the rows show which one wins.
TEST_F(CommandLineFixture, RegisteredHotkeysFireWithTheirIdAndNeverReachTheField) {
  state.register_hotkey(11, hotkey("ArrowUp", {}));
  state.register_hotkey(12, hotkey("Code(KeyA)", {"CTRL"}));
  state.register_hotkey(13, hotkey("Character(a)", {}));
  state.register_hotkey(14, hotkey("Code(KeyB)", {}));
  state.register_hotkey(15, hotkey("Character(b)", {}));
  state.register_hotkey(16, hotkey("F5", {"CTRL", "SHIFT"}));
  state.register_hotkey(17, hotkey("Tab", {"CTRL"}));

  // For B typed as "b", both 14 (position) and 15 (character) match, and 15 wins although it was
  // registered later. When the same key gives "x", no character hotkey fits and 14 fires.
  // Ctrl+Shift+Alt+F5 holds more than hotkey 16 asks for, so it publishes nothing.
  struct Case {
    const char* name;
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::uint32_t evdev;
    std::string expected;  // the published message, or "" for none
  } cases[] = {
      {"hotkey on ArrowUp beats history", Qt::Key_Up, Qt::NoModifier, "", KEY_UP, "Hotkey(11)"},
      {"shift+ArrowUp reaches the field", Qt::Key_Up, Qt::ShiftModifier, "", KEY_UP, ""},
      {"control + key code KeyA", Qt::Key_A, Qt::ControlModifier, "\x01", KEY_A, "Hotkey(12)"},
      {"KeyA position on AZERTY gives q", Qt::Key_Q, Qt::ControlModifier, "\x11", KEY_A, "Hotkey(12)"},
      {"character a", Qt::Key_A, Qt::NoModifier, "a", KEY_A, "Hotkey(13)"},
      {"logical b before physical KeyB", Qt::Key_B, Qt::NoModifier, "b", KEY_B, "Hotkey(15)"},
      {"physical KeyB when the layout gives x", Qt::Key_X, Qt::NoModifier, "x", KEY_B, "Hotkey(14)"},
      {"modifier sets must be equal", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, "",
       KEY_F5, ""},
      {"exact modifier set", Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "", KEY_F5, "Hotkey(16)"},
      {"ctrl+Tab hotkey", Qt::Key_Tab, Qt::ControlModifier, "\t", KEY_TAB, "Hotkey(17)"},
      {"Tab completes", Qt::Key_Tab, Qt::NoModifier, "\t", KEY_TAB, "Complete"},
      {"ArrowDown walks down", Qt::Key_Down, Qt::NoModifier, "", KEY_DOWN, "HistoryDown"},
      {"plain c is typed", Qt::Key_C, Qt::NoModifier, "c", KEY_C, "InputChanged(c)"},
  };
  for (const auto& c : cases) {
    published.clear();
    actions.clear();
    // The line exists twice, in the state and in the field. Both are emptied so that the text seen
    // after a press comes from that press alone.
    state.update(session_input::InputChanged{""}, session_input::CommandInputBehavior::Clear);
    input->show_text("");
    press(c.qt_key, c.modifiers, c.text, c.evdev);
    // An empty expectation means that no message was published; the field itself may still have
    // handled the key.
    if (c.expected.empty()) {
      EXPECT_TRUE(published.empty()) << c.name << ": " << (published.empty() ? "" : published[0]);
    } else {
      ASSERT_EQ(published.size(), 1U) << c.name;
      EXPECT_EQ(published[0], c.expected) << c.name;
    }
    // True only for a string that starts with "Hotkey(", since the search may match at position 0
    // alone.
    if (c.expected.rfind("Hotkey(", 0) == 0) {
      EXPECT_EQ(input->text(), "") << c.name << ": the key reached the field";
      ASSERT_EQ(actions.size(), 1U) << c.name;
      // "Hotkey(" is 7 characters long, so for "Hotkey(11)" the number is read from "11)" and
      // parsing stops at the parenthesis, giving 11.
      EXPECT_EQ(std::get<session::RuntimeAction::HotkeyPressed>(actions[0].value).hotkey,
                std::stoull(c.expected.substr(7)))
          << c.name;
    }
    // Tab would normally move focus to the second field, so this also proves that the command line
    // kept it.
    EXPECT_TRUE(input->hasFocus()) << c.name;
  }
}

TEST_F(CommandLineFixture, HotkeysBeatTheWindowsShortcuts) {
  // The competing shortcut for Ctrl+K. Unlike press(), QTest::keyClick also runs Qt's shortcut
  // handling, so the action can really trigger.
  auto* action = new QAction(&window);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  window.addAction(action);
  QSignalSpy triggered(action, &QAction::triggered);
  state.register_hotkey(5, hotkey("Code(KeyK)", {"CTRL"}));
  QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);  // no scan code: matched by position fails
  EXPECT_EQ(triggered.count(), 1);

  state.register_hotkey(6, hotkey("Character(k)", {"CTRL"}));
  published.clear();
  QTest::keyClick(input, Qt::Key_K, Qt::ControlModifier);
  // The count stays at 1 from the first press: a hotkey that matches by character takes the key
  // before the shortcut sees it.
  EXPECT_EQ(triggered.count(), 1);
  EXPECT_EQ(published, (std::vector<std::string>{"Hotkey(6)"}));
}

TEST_F(CommandLineFixture, NothingFiresWithoutFocusAndLosingFocusBlursOnce) {
  state.register_hotkey(1, hotkey("F2", {}));
  other->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(published, (std::vector<std::string>{"Blurred"}));
  published.clear();
  // The press is sent straight to the command line although the other field has focus, so the
  // widget itself has to refuse it.
  press(Qt::Key_F2, Qt::NoModifier, "", KEY_F2);
  EXPECT_TRUE(published.empty());

  // Leaving the window while the command line has focus blurs it too.
  input->setFocus();
  QApplication::processEvents();
  // Sent by hand to imitate switching to another window. The list was cleared before focus came
  // back, so the single "Blurred" also shows that gaining focus publishes nothing.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(input, &away);
  EXPECT_EQ(published, (std::vector<std::string>{"Blurred"}));
}

TEST_F(CommandLineFixture, PasswordsAreMaskedWhileTheServerEchoes) {
  // Shared with the state, so a later store is seen without registering the flag again. The
  // widget's echo mode still changes only when configure_command_line runs.
  auto echoes = std::make_shared<std::atomic<bool>>(true);
  state.set_server_echoes_flag(echoes);
  configure_command_line(*input, state);
  EXPECT_EQ(input->echoMode(), QLineEdit::Password);
  QTest::keyClicks(input, "secret");
  QTest::keyClick(input, Qt::Key_Return);
  // A line submitted while the flag is set must not be recallable with ArrowUp.
  EXPECT_TRUE(state.history().empty());
  echoes->store(false);
  configure_command_line(*input, state);
  EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(input->text(), "");
}

// The command line reads like the pane above it: the terminal font (with
// the fixed-width stand-in) and the chosen palette's colours, also for a
// light palette.
TEST(HotkeyMatchingInputTest, CommandLineTakesTheTerminalFontAndPaletteColours) {
  test::qt_app();
  // Keeps the light palette chosen for the length of the test; colours refers to the palette it
  // supplies.
  testing::LightPaletteScope scope;
  const auto& colours = scope.palette();
  ASSERT_GT(colours.background.r, 0.5F) << "a light palette is needed";
  HotkeyMatchingInput input;
  configure_command_line(input, SessionInput());
  const QPalette palette = input.palette();
  // The field's base is compared with the palette's input background made fully opaque.
  EXPECT_EQ(palette.color(QPalette::Base), testing::to_qcolor(colours.input_background.with_alpha(1.0F)));
  EXPECT_EQ(palette.color(QPalette::Text), testing::to_qcolor(colours.foreground));
  EXPECT_EQ(palette.color(QPalette::Highlight), testing::to_qcolor(colours.selection));
  EXPECT_TRUE(input.font().families().contains(QFontDatabase::systemFont(QFontDatabase::FixedFont).family()))
      << input.font().families().join(",").toStdString();
  EXPECT_EQ(input.font().pixelSize(), static_cast<int>(prefs::current()->font_size));
}

TEST(HotkeyMatchingInputTest, CompletionSelectionCountsBytesNotUtf16Units) {
  test::qt_app();
  HotkeyMatchingInput input;
  input.set_input_id(3);
  input.show_text("get \xc3\xa9p\xc3\xa9\x65");  // "get épée"
  // The range is in UTF-8 bytes and the first number is the input id. Each é takes two bytes, so
  // "p" is byte 6 and the text ends at 10, selecting "pée". Read as UTF-16 units, 6 would start at
  // the second é.
  input.apply(session_input::SelectRange{3, 6, 10});
  EXPECT_EQ(input.selectedText(), QString::fromUtf8("p\xc3\xa9\x65"));
  input.apply(session_input::SelectRange{99, 0, 3});  // another input's operation
  EXPECT_EQ(input.selectedText(), QString::fromUtf8("p\xc3\xa9\x65"));
  // An end past the text is cut to its length: bytes 4 to 10 are "épée".
  input.apply(session_input::SelectRange{3, 4, 400});
  EXPECT_EQ(input.selectedText(), QString::fromUtf8("\xc3\xa9p\xc3\xa9\x65"));
}

TEST(QtKeysTest, LogicalKeysFromQtKeysAndText) {
  using Character = LogicalKey::Character;
  // With Ctrl held the text is a control character or empty, so the letter comes from the Qt key,
  // and Shift decides between "a" and "A". Backtab, which Qt sends for Shift+Tab, counts as plain
  // Tab.
  struct Case {
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    LogicalKey expected;
  } cases[] = {
      {Qt::Key_Up, Qt::NoModifier, "", LogicalKey{NamedKey::ArrowUp}},
      {Qt::Key_Return, Qt::NoModifier, "\r", LogicalKey{NamedKey::Enter}},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", LogicalKey{NamedKey::Tab}},
      {Qt::Key_F35, Qt::NoModifier, "", LogicalKey{NamedKey::F35}},
      {Qt::Key_Super_L, Qt::MetaModifier, "", LogicalKey{NamedKey::Super}},
      {Qt::Key_Control, Qt::ControlModifier, "", LogicalKey{NamedKey::Control}},
      {Qt::Key_Space, Qt::NoModifier, " ", LogicalKey{NamedKey::Space}},
      {Qt::Key_A, Qt::NoModifier, "a", LogicalKey{Character{"a"}}},
      {Qt::Key_A, Qt::ShiftModifier, "A", LogicalKey{Character{"A"}}},
      {Qt::Key_A, Qt::ControlModifier, "\x01", LogicalKey{Character{"a"}}},
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "", LogicalKey{Character{"A"}}},
      {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xc3\xa9"), LogicalKey{Character{"\xc3\xa9"}}},
      {Qt::Key_unknown, Qt::NoModifier, "", LogicalKey{LogicalKey::Unidentified{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_key_from_qt(c.qt_key, c.text, c.modifiers), c.expected) << c.qt_key;
  }
}

TEST(QtKeysTest, PhysicalKeysFromScanCodes) {
  using Native = keys::NativeKeyCode;
  // Codes without a known key keep their raw X value: KEY_MACRO stays 120, with the 8 still added.
  // Code 3 is below the offset, so subtracting 8 would wrap around; it is kept as 3. Code 0 means
  // no scan code at all.
  struct Case {
    std::uint32_t scan_code;
    keys::PhysicalKey expected;
  } cases[] = {
      {KEY_A + kXkb, {KeyCode::KeyA}},
      {KEY_GRAVE + kXkb, {KeyCode::Backquote}},
      {KEY_KPENTER + kXkb, {KeyCode::NumpadEnter}},
      {KEY_LEFTMETA + kXkb, {KeyCode::SuperLeft}},
      {KEY_F24 + kXkb, {KeyCode::F24}},
      {0, {Native{Native::Platform::Unidentified, 0}}},
      {3, {Native{Native::Platform::Xkb, 3}}},
      {KEY_MACRO + kXkb, {Native{Native::Platform::Xkb, KEY_MACRO + kXkb}}},
  };
  for (const auto& c : cases) EXPECT_EQ(physical_key_from_scan_code(c.scan_code), c.expected) << c.scan_code;

  // The keypad flag is dropped, leaving Control and Meta. Modifier sets must be equal to match, so
  // keeping it would stop numpad keys from firing hotkeys.
  EXPECT_EQ(modifiers_from_qt(Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier),
            (keys::ModifierSet{false, true, false, true}));
}

}  // namespace
}  // namespace korvel::ui::hotkeys
