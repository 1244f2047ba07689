// A module's hotkeys as a player presses them: the session runs with the
// program's engine factory, the hotkeys the runtime registers go to a real
// command line, each key press goes through the text field, and the id it
// publishes goes back to the runtime, whose handler answers. One row per key
// form the declarations allow.

#include <linux/input-event-codes.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "cloud/api/credential_source.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/shown_session.h"
#include "support/temp_home.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"

namespace korvel::ui::hotkeys {
namespace {

using session::RuntimeAction;
using session::share_text;

constexpr std::uint32_t kXkb = 8;  // X keyboard codes are Linux codes + 8

// Each hotkey echoes its name when its handler runs.
constexpr std::string_view kMain = R"ts(import { createHotkey, echo, type KeySpec } from "korvel:core";

const specs: [string, KeySpec][] = [
  ["plain-F5", { key: "F5" }],
  ["ctrl-F5", { key: "F5", modifiers: ["ctrl"] }],
  ["ctrl-h", { key: "h", modifiers: ["ctrl"] }],
  ["ctrl-alt-j", { key: "j", modifiers: ["Ctrl", "Alt"] }],
  ["shift-super-K", { key: "K", modifiers: ["SHIFT", "super"] }],
  ["shift-question", { key: "?", modifiers: ["shift"] }],
  ["e-acute", { key: "\u00e9" }],
  ["escape", { key: "escape" }],
  ["alt-up", { key: "arrowUp", modifiers: ["alt"] }],
  ["ctrl-code-q", { key: "Code(KeyQ)", modifiers: ["CTRL"] }],
  ["character-x", { key: "Character(x)" }],
];
for (const [name, spec] of specs) createHotkey(spec, () => echo(`fired ${name}`), { name });
echo(`bound ${specs.length}`);
)ts";

// Sets up the module on disk and a focused command line, but starts no session; the test spawns
// that from params(). Only hotkey ids are collected here, and the test carries them to the runtime
// itself.
class ScriptHotkeyForms : public test::TempHome {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home() / "srv" / "modules");
    // The temporary stream closes at the end of the statement, so the module is fully written
    // before a runtime is started.
    std::ofstream(home() / "srv" / "modules" / "main.ts") << kMain;
    auto* layout = new QVBoxLayout(&window);
    input = new HotkeyMatchingInput(&window);
    layout->addWidget(input);
    // Other messages still update the state and the field but are not recorded, so an empty
    // published list means that no hotkey fired, not that nothing was typed.
    input->set_on_message([this](const Message& m) {
      if (const auto* pressed = std::get_if<session_input::HotkeyPressed>(&m)) published.push_back(pressed->id);
      (void)state.update(m, session_input::CommandInputBehavior::Clear);
      input->show_text(state.text());
    });
    configure_command_line(*input, state);
    window.show();
    QApplication::setActiveWindow(&window);
    input->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(input->hasFocus());
  }
  // The handler uses state and published, which are destroyed before the window; without it, a
  // focus change during teardown has nothing to call.
  void TearDown() override { input->set_on_message({}); }

  void press(int qt_key, Qt::KeyboardModifiers modifiers, const QString& text, std::uint32_t evdev) {
    // The override goes first, as Qt does for a real key, because directly sent events skip
    // shortcut handling.
    QKeyEvent override_event(QEvent::ShortcutOverride, qt_key, modifiers, evdev + kXkb, 0, 0, text);
    QApplication::sendEvent(input, &override_event);
    QKeyEvent event(QEvent::KeyPress, qt_key, modifiers, evdev + kXkb, 0, 0, text);
    QApplication::sendEvent(input, &event);
  }

  // The server name has to be "srv", the directory under which SetUp wrote the module. The service
  // URL points at the local machine, and the credential source is a default one.
  std::shared_ptr<const runtime::SessionParams> params() {
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = 8921,
        .home = korvel_home(),
        .server = share_text("srv"),
        .character = share_text("Hero"),
        .subtext = share_text(""),
        .widget_reset = {},
        .engine_factory =
            session_engine::program_engine_factory(korvel_home(), "http://127.0.0.1:9", cloud::api::CredentialSource{}),
    });
  }

  QApplication& app = test::qt_app();  // before any widget
  QWidget window;
  HotkeyMatchingInput* input = nullptr;
  session_input::SessionInput state;
  std::vector<std::uint64_t> published;
};

// Follows a hotkey all the way round: the script declares it, the runtime hands over id and
// definition, the command line matches a press and publishes the id, and posting that id makes the
// script's handler echo.
TEST_F(ScriptHotkeyForms, EachKeyFormFiresOnItsOwnPressOnly) {
  test::ShownSession shown(runtime::spawn(params()));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // The script echoes this after its loop, so all 11 declarations have run by then. The number
  // must follow the length of the specs list in kMain.
  ASSERT_TRUE(shown.wait_for("bound 11")) << shown.text();
  for (const auto& [id, definition] : shown.hotkeys(11)) state.register_hotkey(id, definition);

  // The presses carry what a keyboard would send, not what the script wrote. Ctrl+H arrives with
  // the text "\x08" and must still match "h", and é sits on the 2 key, so only its character can
  // identify it. The script also spells its modifiers in mixed case, as "ctrl", "Ctrl" and "CTRL".
  struct Case {
    const char* fires;  // the hotkey's name
    int qt_key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    std::uint32_t evdev;
  } cases[] = {
      {"plain-F5", Qt::Key_F5, Qt::NoModifier, "", KEY_F5},
      {"ctrl-F5", Qt::Key_F5, Qt::ControlModifier, "", KEY_F5},
      {"ctrl-h", Qt::Key_H, Qt::ControlModifier, "\x08", KEY_H},
      {"ctrl-alt-j", Qt::Key_J, Qt::ControlModifier | Qt::AltModifier, "", KEY_J},
      {"shift-super-K", Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, "K", KEY_K},
      {"shift-question", Qt::Key_Question, Qt::ShiftModifier, "?", KEY_SLASH},
      {"e-acute", Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00e9"), KEY_2},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", KEY_ESC},
      {"alt-up", Qt::Key_Up, Qt::AltModifier, "", KEY_UP},
      // The key in the Q place of a US keyboard, whatever the layout gives there.
      {"ctrl-code-q", Qt::Key_A, Qt::ControlModifier, "\x01", KEY_Q},
      {"character-x", Qt::Key_X, Qt::NoModifier, "x", KEY_X},
  };
  for (const auto& c : cases) {
    published.clear();
    press(c.qt_key, c.modifiers, c.text, c.evdev);
    // Stops the test here, because the next line reads published[0].
    ASSERT_EQ(published.size(), 1U) << c.fires << ": no hotkey or more than one fired";
    // The command line only names the hotkey; its handler lives in the runtime and runs once the
    // id is posted there.
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::HotkeyPressed{published[0]}));
    EXPECT_TRUE(shown.wait_for(std::string("fired ") + c.fires + ")")) << c.fires << "\n" << shown.text();
  }
  // Each press fired only its own hotkey.
  const std::string text = shown.text();
  for (const auto& c : cases) {
    std::size_t n = 0;
    const std::string fired = std::string("fired ") + c.fires + ")";
    for (auto at = text.find(fired); at != std::string::npos; at = text.find(fired, at + 1)) ++n;
    EXPECT_EQ(n, 1U) << c.fires << "\n" << text;
  }
  // Without its modifiers a combination is not the hotkey.
  published.clear();
  // The same key as the ctrl-h row, without Ctrl: the letter may be typed, but no id is published.
  press(Qt::Key_H, Qt::NoModifier, "h", KEY_H);
  EXPECT_TRUE(published.empty());

  (void)session::post_action(*actions, RuntimeAction::Shutdown{});
  // Shutdown is only a request, so the runtime threads are taken from the registry and joined
  // before the test ends.
  for (auto& t : runtime::registry::take_runtime_threads()) {
    // A thread's join has no time limit. Running it in a second thread lets the test wait on the
    // future and report a failure after 20 seconds.
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

}  // namespace
}  // namespace korvel::ui::hotkeys
