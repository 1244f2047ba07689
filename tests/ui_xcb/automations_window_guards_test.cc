// The Automations window through the real program on the X server, over a
// server whose files a script and an older version left awkward: an item
// the list cannot place, a hotkey, a module in a subfolder nothing imports.
// The user presses Automations twice, starts new items from an open editor
// and from the palette and types at once, reloads over a broken file, and
// closes the window with unsaved edits. With KORVEL_SCREENSHOT_DIR set, each
// stage is kept as a PNG there, at the default and the smallest size.

#include <chrono>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/alias_file.h"
#include "core/config/edits.h"
#include "core/config/trigger_file.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/automations_messages.h"
#include "ui/app/fonts.h"
#include "ui/hotkeys/hotkey_input.h"
#include "ui/qt_app.h"
#include "ui/view_kit/row_list.h"
#include "ui/windows/automations_window/model/module_runs.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/update.h"
#include "ui/windows/automations_window/view/common.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

namespace aw = automations_window;
using test::shot;
using test::shown;

using AutomationsGuardsXcbTest = korvel::test::TempHome;

// Returns false when the button is not showing, so a step can end with "return click(...)" and be
// tried again until the press has really happened.
bool click(QWidget* root, const char* name) {
  auto* b = shown<QPushButton>(root, name);
  if (b == nullptr) return false;
  b->click();
  return true;
}

// Precondition: an Automations window is open, because begin() is dereferenced unchecked. The
// result is a reference into the state, so steps ask for it afresh instead of keeping it.
const aw::State& model_of(const Korvel& state) { return *state.automations_windows.begin()->second.model; }

// Null when no window is open or when the pane holds something other than a script editor, as it
// does while a module is open. The pointer leads into the pane's variant and must not be kept from
// one step to the next.
const aw::ScriptDraft* draft_of(const Korvel& state) {
  if (state.automations_windows.empty()) return nullptr;
  const auto* e = std::get_if<aw::pane::ScriptEditor>(&model_of(state).pane);
  return e ? &e->draft : nullptr;
}

// The name field holds the keyboard focus: what the user types goes there.
bool focus_in_name() {
  // The focus widget is null when no widget of the program has the keyboard. The object name is
  // then compared, so focus in the pattern or code field does not count.
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && focus->objectName() == QLatin1String("automations-name") && focus->isVisible();
}

// Copies the row texts out, so the result stays valid if the list is rebuilt. A list that is not
// showing gives an empty vector, which the steps treat as "not yet".
std::vector<std::string> sidebar_rows(QWidget* window) {
  std::vector<std::string> out;
  if (auto* rows = shown<view_kit::RowList>(window, "sidebar-rows")) {
    for (std::size_t i = 0; i < rows->size(); ++i) out.push_back(rows->row_text(i).toStdString());
  }
  return out;
}

// Looks for the text anywhere within a row, so "1 load problem" matches a row that says more. A
// short text can also match inside another item's name.
bool lists(const std::vector<std::string>& rows, std::string_view text) {
  return std::ranges::any_of(rows, [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

TEST_F(AutomationsGuardsXcbTest, TheWindowShowsEveryItemAndFailureAndAsksBeforeLosingEdits) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The window is opened by server name and no step connects, so nothing needs to listen on this
  // port.
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", 4000, {}, false}));
  const auto srv = home() / "mud";
  // "bulk" has no script and is there for its name, which the package of s5 repeats. "kk" is the
  // item that gets edited: its script "kill $1" should end up as "kill $1 now".
  korvel::test::write_text_file(srv / "aliases" / "aliases.json",
                                R"({"bulk": {"pattern": "^bulk$"}, "kk": {"pattern": "^kk (.+)$", "script": "kill $1"}})");
  // A script saved s5 into a folder named as the alias: the list cannot
  // place it. The session's send guard stopped loop.
  korvel::test::write_text_file(srv / "triggers" / "triggers.json",
                                R"({"s5": {"patterns": ["^s5$"], "package": "bulk"},
                                    "loop": {"patterns": ["^attack$"], "script": "attack", "enabled": false,
                                             "stopped_by_guard": true}})");
  // CTRL with F5 is what the recorder is later expected to spell as "Ctrl+F5".
  korvel::test::write_text_file(srv / "hotkeys" / "hotkeys.json",
                                R"({"peek": {"key": "F5", "modifiers": ["CTRL"], "script": "look"}})");
  // This script imports nothing, which leaves lib/helper.js without an importer. Together they are
  // the two modules that a later step waits for.
  korvel::test::write_text_file(srv / "modules" / "main.js", "send('hello')\n");
  korvel::test::write_text_file(srv / "modules" / "lib" / "helper.js", "export const x = 1;\n");

  Application app(korvel_home());
  WindowId main_id = 0;
  WindowId automations = 0;
  QWidget* aw_window = nullptr;
  test::PaletteTyping palette;
  // One PaletteTyping serves all queries. Its result becomes the step's result, so while it is
  // false the step runs again from the top, and the checks placed before the call must still hold
  // with the palette open.
  const auto run_palette = [&](const Korvel& state, const QString& query) {
    return palette.type(aw_window, model_of(state).palette_open, query);
  };
  // Posts the open message for "mud" directly. The same call is used for the first opening, for
  // the repeat while the window is open, and after it has closed.
  const auto open_automations = [&] {
    app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
  };
  test::Steps steps(
      app,
      {
          {"the main window is mapped; Automations is pressed",
           [&](const Korvel& state) {
             main_id = state.main_windows.begin()->first;
             QWidget* window = app.window_widget(main_id);
             if (window == nullptr || !window->isVisible()) return false;
             open_automations();
             return true;
           }},
          {"the item the list cannot place is listed by name under Problems",
           [&](const Korvel& state) {
             if (state.automations_windows.empty()) return false;
             automations = state.automations_windows.begin()->first;
             aw_window = app.window_widget(automations);
             if (aw_window == nullptr || !aw_window->isVisible()) return false;
             const auto rows = sidebar_rows(aw_window);
             // Waiting for s5 first means the list has been filled, so the expectations below are
             // judged once, on a loaded list. "bulk" must be there too: the clash may not hide the
             // alias.
             if (!lists(rows, "s5")) return false;
             EXPECT_TRUE(lists(rows, "1 load problem")) << rows.size();
             EXPECT_TRUE(lists(rows, "bulk"));
             shot(aw_window, "guards-01-problems");
             // Puts the main window in front, so that the next press has something to bring the
             // Automations window forward from.
             app.window_widget(main_id)->activateWindow();
             return true;
           }},
          {"the main window is in front; Automations is pressed again",
           [&](const Korvel&) {
             // The window manager grants activation some time after the request. Pressing before
             // then would not show that the open window is raised.
             if (!app.window_widget(main_id)->isActiveWindow()) return false;
             open_automations();
             return true;
           }},
          {"the open window comes forward, and no second one opens",
           [&](const Korvel& state) {
             // Stands before the wait, so the count is checked on each pass, including those where
             // the window is not yet active.
             EXPECT_EQ(state.automations_windows.size(), 1U);
             if (!aw_window->isActiveWindow()) return false;
             return run_palette(state, "loop");
           }},
          {"the trigger the guard stopped says so, not Disabled",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             auto* error = shown<aw::view::ErrorBar>(aw_window, "error-bar");
             // The error bar alone would not tell whose error it is; the draft's name shows that
             // the palette has opened "loop".
             if (!d || d->name != "loop" || error == nullptr) return false;
             // The file sets both "enabled": false and "stopped_by_guard": true, and the guard's
             // message is the one that must win.
             EXPECT_EQ(error->text().toStdString(), aw::kStoppedByGuard);
             shot(aw_window, "guards-02a-stopped-by-guard");
             aw_window->resize(900, 560);
             return true;
           }},
          {"at the smallest size",
           [&](const Korvel&) {
             if (aw_window->width() != 900) return false;
             shot(aw_window, "guards-02b-stopped-by-guard-small");
             aw_window->resize(1024, 768);
             return true;
           }},
          {"back at the default size, the hotkey",
           [&](const Korvel& state) {
             // The return to 1024 by 768 has to arrive before the hotkey is opened and pictured.
             if (aw_window->width() != 1024) return false;
             return run_palette(state, "peek");
           }},
          {"the hotkey reads as its keys",
           [&](const Korvel& state) {
             auto* recorder = shown<hotkeys::HotkeyInput>(aw_window, "automations-hotkey");
             // The draft is tested for null before its name is read. The name matters because the
             // editor for "loop" may still be the one in the state.
             if (!draft_of(state) || recorder == nullptr || draft_of(state)->name != "peek") return false;
             EXPECT_EQ(hotkeys::HotkeyInput::create_text(recorder->keys(), false), "Ctrl+F5");
             shot(aw_window, "guards-02-hotkey");
             return run_palette(state, "kk");
           }},
          {"with kk open, New",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // Checks the model and the screen: the draft is kk and its pattern field is showing.
             // New is thus pressed from an open editor, the case where focus could stay behind in
             // the old one.
             if (!d || d->name != "kk" || !shown(aw_window, "automations-pattern")) return false;
             return click(aw_window, "sidebar-new");
           }},
          {"New → Alias",
           [&](const Korvel&) {
             auto* entry = shown<QPushButton>(aw_window, "sidebar-menu-entry");
             if (entry == nullptr) return false;
             entry->click();
             return true;
           }},
          {"the new alias has the focus in its Name: typing names it",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // An empty "original" marks a draft that does not come from a saved item, which tells
             // the new alias from kk. The keys are sent without clicking into the field, so focus
             // must have moved there by itself.
             if (!d || d->original || !focus_in_name()) return false;
             QTest::keyClicks(QApplication::focusWidget(), "abc");
             return true;
           }},
          {"named; kk again, which asks first",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // The name in the model, not the text in the field, proves that the typed keys
             // reached the draft. With that edit unsaved, asking for kk must bring up the
             // question.
             if (!d || d->name != "abc") return false;
             return run_palette(state, "kk");
           }},
          {"the unsaved bar; Discard",
           [&](const Korvel&) {
             if (!shown(aw_window, "unsaved-bar") || !shown(aw_window, "unsaved-save")) return false;
             shot(aw_window, "guards-03-unsaved-bar");
             return click(aw_window, "unsaved-discard");
           }},
          {"kk is open; the palette makes a trigger",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // Discard both drops "abc" and goes on to the kk asked for earlier. editor_dirty must
             // be false, or the next palette command would meet the unsaved question again.
             if (!d || d->name != "kk" || model_of(state).editor_dirty) return false;
             return run_palette(state, "create trigger");
           }},
          {"the new trigger has the focus in its Name",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // An empty "original" would also fit a new alias, so the kind is checked as well
             // before "tt" is typed.
             if (!d || d->original || !std::holds_alternative<aw::TriggerDraft>(d->kind) || !focus_in_name()) {
               return false;
             }
             QTest::keyClicks(QApplication::focusWidget(), "tt");
             return true;
           }},
          {"named; the window is closed",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             if (!d || d->name != "tt") return false;
             // Closing with an unsaved draft is a request; the next step expects the window to be
             // still visible and still in the state.
             aw_window->close();
             return true;
           }},
          {"it stays open and asks; Save refuses a trigger without a pattern",
           [&](const Korvel& state) {
             if (!shown(aw_window, "unsaved-save")) return false;
             EXPECT_TRUE(aw_window->isVisible());
             EXPECT_EQ(state.automations_windows.size(), 1U);
             shot(aw_window, "guards-04-close-asks");
             return click(aw_window, "unsaved-save");
           }},
          {"the error shows, the question stays; Discard closes",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             // Waits for the refused save to leave its error in the draft. The bar must still be
             // up with it, since Discard is pressed from there.
             if (!d || !d->error || !shown(aw_window, "unsaved-bar")) return false;
             EXPECT_TRUE(aw_window->isVisible());
             return click(aw_window, "unsaved-discard");
           }},
          {"the window is gone with nothing saved; Automations again",
           [&](const Korvel& state) {
             if (!state.automations_windows.empty()) return false;
             // Reads the triggers back from disk rather than from the window's model, so it shows
             // that neither the refused save nor Discard wrote "tt".
             EXPECT_FALSE(config::load_triggers(korvel_home(), "mud")->contains("tt"));
             open_automations();
             return true;
           }},
          {"the helper module says nothing imports it",
           [&](const Korvel& state) {
             if (state.automations_windows.empty()) return false;
             // The reopened window has its own record and widget. The id and pointer from the
             // first opening belong to the closed one and are replaced before use.
             automations = state.automations_windows.begin()->first;
             aw_window = app.window_widget(automations);
             // Two modules means main.js and lib/helper.js are both listed; only then is one asked
             // for by its path under the modules folder.
             if (aw_window == nullptr || !aw_window->isVisible() || model_of(state).modules.size() != 2) return false;
             app.post(automations_message(automations, aw::message::OpenModule{"lib/helper.js"}));
             return true;
           }},
          {"the note shows; main.js has none",
           [&](const Korvel&) {
             auto* note = shown<QLabel>(aw_window, "automations-module-never-runs");
             if (note == nullptr) return false;
             EXPECT_EQ(note->text().toStdString(), aw::model::kModuleNeverRuns);
             shot(aw_window, "guards-05-module-never-runs");
             app.post(automations_message(automations, aw::message::OpenModule{"main.js"}));
             return true;
           }},
          {"main.js is open without it",
           [&](const Korvel& state) {
             const auto* m = std::get_if<aw::pane::ModuleEditor>(&model_of(state).pane);
             // Waits until the pane holds main.js, because the helper's note would still be
             // showing before the switch and fail the expectation below.
             if (!m || m->original != "main.js") return false;
             EXPECT_EQ(shown(aw_window, "automations-module-never-runs"), nullptr);
             return run_palette(state, "kk");
           }},
          {"with kk open the triggers file breaks; Reload",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             if (!d || d->name != "kk") return false;
             // The file is broken after the window has loaded it and while an alias is open, so
             // Reload meets a failure in a file other than the one being edited.
             korvel::test::write_text_file(srv / "triggers" / "triggers.json", "{broken");
             return click(aw_window, "action-reload");
           }},
          {"the reload says what failed, naming the file, not that it worked",
           [&](const Korvel&) {
             auto* text = shown<QLabel>(aw_window, "automations-toast-text");
             // The opening told of s5 the same way; the reload's names the file.
             if (text == nullptr || !text->text().contains(QStringLiteral("triggers.json"))) return false;
             EXPECT_TRUE(text->text().contains(QStringLiteral("load problem"))) << text->text().toStdString();
             EXPECT_EQ(shown<QLabel>(aw_window, "automations-toast-mark")->text(), QStringLiteral("\u26A0"));
             shot(aw_window, "guards-06-reload-broken-file");
             auto* code = shown(aw_window, "automations-code");
             code->setFocus();
             // The script is a single line, so End puts the cursor behind "kill $1" and the typed
             // " now" makes it "kill $1 now".
             QTest::keyClick(code, Qt::Key_End);
             QTest::keyClicks(code, " now");
             return true;
           }},
          {"edited; the window is made its smallest and closed",
           [&](const Korvel& state) {
             // The edit must have reached the model before the close, or the window would have
             // nothing to ask about.
             if (!model_of(state).editor_dirty) return false;
             aw_window->resize(900, 560);
             aw_window->close();
             return true;
           }},
          {"it asks at the smallest size; Save",
           [&](const Korvel&) {
             if (!shown(aw_window, "unsaved-save") || aw_window->width() != 900) return false;
             shot(aw_window, "guards-07-close-asks-small");
             return click(aw_window, "unsaved-save");
           }},
          {"the broken file is not written over: the save fails, naming it, and the window stays",
           [&](const Korvel& state) {
             const auto* d = draft_of(state);
             if (!d || !d->error || !shown(aw_window, "unsaved-save")) return false;
             // The edit is to an alias, yet the error must name triggers.json: the unreadable
             // triggers file is what stops the save.
             EXPECT_NE(d->error->find("triggers.json"), std::string::npos) << *d->error;
             EXPECT_TRUE(aw_window->isVisible());
             shot(aw_window, "guards-08-save-refused-small");
             // An empty object makes the file readable again, so the second Save can go through.
             // The edited draft has stayed in the open window since the first attempt.
             korvel::test::write_text_file(srv / "triggers" / "triggers.json", "{}");
             return click(aw_window, "unsaved-save");
           }},
          {"saved, then closed",
           [&](const Korvel& state) {
             // No second close is sent: the successful save has to finish the close that was asked
             // for earlier. Reading the file after that avoids looking before the write.
             if (!state.automations_windows.empty()) return false;
             const auto aliases = config::load_aliases(korvel_home(), "mud");
             // The loaded result is tested before use, here and in the message, so an unreadable
             // file fails the expectation with "unreadable" rather than being dereferenced.
             EXPECT_TRUE(aliases && aliases->at("kk").script == "kill $1 now")
                 << (aliases ? aliases->at("kk").script.value_or("") : "unreadable");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  // Names the step that did not finish, which the return value alone would not tell.
  EXPECT_EQ(steps.stalled_at(), "none");
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
