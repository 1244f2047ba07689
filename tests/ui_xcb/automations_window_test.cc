// The Automations window through the real program on the X server, with a
// game server on 127.0.0.1: a new user makes an alias, a trigger with a
// JavaScript body and a hotkey, moves them into a folder, and the open
// session uses all three at once. With KORVEL_SCREENSHOT_DIR set, each
// stage is kept as a PNG there, at the window's default and smallest size.

#include <chrono>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/alias_file.h"
#include "core/config/edits.h"
#include "core/config/hotkey_file.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/store_node.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"
#include "ui/app/automations_messages.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/view_kit/row_list.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "window_probes.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using korvel::test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using korvel::test::ServerThread;
namespace aw = automations_window;
using test::shot;
using test::shown;

using AutomationsWindowXcbTest = korvel::test::TempHome;

// Searches one buffer line at a time, so text split over two lines is not found. An empty text
// matches as soon as the buffer holds a line.
bool shows(const TerminalBuffer& buffer, std::string_view text) {
  for (const auto& line : buffer.lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// Types into a field as the user would: focus, then keys.
bool type_into(QWidget* root, const char* name, const QString& text) {
  // A field that shown does not find gives false with nothing typed, so a step can call this again
  // until the field is there.
  auto* field = shown(root, name);
  if (field == nullptr) return false;
  field->setFocus();
  // The keys go in at the cursor and nothing is cleared first, so a second call on the same field
  // adds to its text. The step that makes an unsaved edit relies on this: it types a single space.
  QTest::keyClicks(field, text);
  return true;
}

bool click(QWidget* root, const char* name) {
  auto* b = shown<QPushButton>(root, name);
  if (b == nullptr) return false;
  // QPushButton::click does nothing on a disabled button, yet the result here is still true. True
  // therefore means the button was found; whether it acted is checked by the step that follows.
  b->click();
  return true;
}

// Gives the editor in the first Automations window, or null when there is no such window or its
// pane holds something else. The pointer leads into the state passed in, so each step asks again
// instead of keeping it.
const aw::pane::ScriptEditor* editor_of(const Korvel& state) {
  if (state.automations_windows.empty()) return nullptr;
  return std::get_if<aw::pane::ScriptEditor>(&state.automations_windows.begin()->second.model->pane);
}

TEST_F(AutomationsWindowXcbTest, ANewUsersAliasTriggerAndHotkeyWorkInTheOpenSession) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // The script ties the two halves of the session test together. 13 is the length of "kill
  // goblin\r\n" (4 + 1 + 6 + 2), so the line the trigger waits for goes out only after the alias
  // has sent its text. Changing the alias body or the word typed after kk means changing this
  // number too.
  ServerThread server({Step::send("Welcome.\r\n"), Step::receive(13), Step::send("Goblin arrives.\r\n"),
                       Step::await_client_close()});
  // Both entries are written before the Application is built on the same home, and the connect
  // message below refers to them by the names "mud" and "hero".
  ASSERT_TRUE(config::create_server(korvel_home(), "mud", {"127.0.0.1", server.port(), {}, false}));
  ASSERT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));

  // What a session's store could hold: a long list and a few scalars.
  auto store_snapshot = [] {
    std::vector<store::Node> items;
    // The values run 0, 7, 14 up to 1743. What matters is the count: the store view shows 200
    // rows, so 250 items leave the 50 that its last row is expected to report.
    for (int i = 0; i < 250; ++i) items.push_back(store::Node::unsigned_number(static_cast<std::uint64_t>(i * 7)));
    auto root = store::ObjectNode::make();
    bool collided = false;
    root->put("room", store::Node::string("The Guild Hall"), collided);
    root->put("hp", store::Node::unsigned_number(42), collided);
    root->put("kills", store::Node::array(std::move(items)), collided);
    auto snapshot = std::make_shared<store::CatalogueSnapshot>();
    snapshot->producers.push_back({"user", store::Node::object(std::move(root)), {}});
    // One shared object is kept for the whole test because the store step compares pointers, not
    // contents, to tell whether this snapshot is the one on show.
    return std::shared_ptr<const store::CatalogueSnapshot>(std::move(snapshot));
  }();
  // Declared after the server, so it is destroyed before it: the server's last scripted step waits
  // for the client to close.
  Application app(korvel_home());
  // The steps capture these by reference. Earlier steps fill in the ids and the window pointer and
  // later ones use them unchecked, so the order of the steps matters. phase belongs to the single
  // step that goes through several tester results.
  WindowId main_id = 0;
  WindowId automations = 0;
  QWidget* aw_window = nullptr;
  int phase = 0;
  // True once the open editor's item exists under this name and nothing is left to write. The name
  // is read from draft.original, so typing it into the field is not enough. An Automations window
  // must be open, as its model is reached through begin(); the early steps have waited for that.
  const auto saved = [&](const Korvel& state, std::string_view name) {
    const auto* e = editor_of(state);
    const auto& model = *state.automations_windows.begin()->second.model;
    return e && e->draft.original && e->draft.original->name == name && !model.editor_dirty && !model.save_in_flight;
  };
  // Serves the alias, the trigger and the hotkey alike; the folder form has its own button.
  const auto save = [&] { return click(aw_window, "save-bar-save"); };
  // The palette as the user runs it: Ctrl+P, and once it shows, the query
  // and Enter; a step using it is tried again until the palette has run.
  test::PaletteTyping palette;
  // Empty until the editor has closed after the discard; from then on it holds the moment the wait
  // for the reloaded session began.
  std::optional<std::chrono::steady_clock::time_point> settled_since;
  const auto run_palette = [&](const Korvel& state, const QString& query) {
    return palette.type(aw_window, state.automations_windows.begin()->second.model->palette_open, query);
  };
  // A step that returns false is tried again later, and true moves on to the next one. Each
  // callback therefore tests what it needs before it types or clicks; typing ahead of a failed
  // test would enter the text twice. Checks made with EXPECT come after the last early return for
  // the same reason: a try that is merely too soon must not record a failure.
  test::Steps steps(
      app,
      {
          {"the main window is mapped and connects",
           [&](const Korvel& state) {
             main_id = state.main_windows.begin()->first;
             QWidget* window = app.window_widget(main_id);
             if (window == nullptr || !window->isVisible()) return false;
             app.post(message::Main{main_id, korvel_window::ConnectEvent{connect::event::Connect{"mud", "hero"}}});
             return true;
           }},
          {"the server's welcome shows; the Automations window opens",
           [&](const Korvel& state) {
             const auto* s = state.sessions.get(0);
             // Seeing the welcome in the session's buffer shows that the connection is up and that
             // server text reaches the pane, before anything is built on top of it.
             if (s == nullptr || !shows(*s->main_buffer, "Welcome.")) return false;
             app.post(message::OpenAutomations{std::make_shared<const std::string>("mud"), 0});
             return true;
           }},
          {"the Automations window is mapped",
           [&](const Korvel& state) {
             if (state.automations_windows.empty()) return false;
             automations = state.automations_windows.begin()->first;
             aw_window = app.window_widget(automations);
             if (aw_window == nullptr || !aw_window->isVisible()) return false;
             // Qt gives a widget the keyboard focus only inside the active window, and type_into
             // depends on setFocus.
             aw_window->activateWindow();
             shot(aw_window, "01-dashboard");
             return run_palette(state, "create alias");
           }},
          {"a new alias kk sends kill $1",
           [&](const Korvel& state) {
             // An editor in the state is not enough, since its widgets may not be on screen yet;
             // the pattern field is looked for as well before any typing.
             if (!editor_of(state) || !shown(aw_window, "automations-pattern")) return false;
             type_into(aw_window, "automations-name", "kk");
             // With the sample "kk goblin" the group takes "goblin", so the body "kill $1" becomes
             // "kill goblin", the line the server script counts on.
             type_into(aw_window, "automations-pattern", "^kk (.+)$");
             type_into(aw_window, "automations-code", "kill $1");
             type_into(aw_window, "automations-tester-input", "kk goblin");
             return true;
           }},
          {"its tester matches; it is created",
           [&](const Korvel&) {
             // Read in a step of its own, so that the program has a chance to run the tester on
             // the typed sample before its answer is looked at.
             auto* status = shown<QLabel>(aw_window, "tester-status");
             if (status == nullptr || status->text() != "Matches") return false;
             shot(aw_window, "02-alias-editor");
             return save();
           }},
          {"a trigger on arrivals",
           [&](const Korvel& state) {
             // Waits for the save to finish, so that the next command starts from a draft with no
             // open changes.
             if (!saved(state, "kk")) return false;
             shot(aw_window, "03-alias-saved-toast");
             return run_palette(state, "create trigger");
           }},
          {"its pattern, name and a matching sample",
           [&](const Korvel&) {
             if (!shown(aw_window, "automations-trigger-pattern-0")) return false;
             type_into(aw_window, "automations-name", "arrival");
             // After C++ escaping the pattern is ^(\w+) arrives\.$ with the last dot taken
             // literally. On "Goblin arrives." group 1 is "Goblin".
             type_into(aw_window, "automations-trigger-pattern-0", "^(\\w+) arrives\\.$");
             type_into(aw_window, "automations-tester-input", "Goblin arrives.");
             return true;
           }},
          {"the tester says it would fire, then no match",
           [&](const Korvel&) {
             auto* status = shown<QLabel>(aw_window, "tester-status");
             // Three results are tested in one step. Each phase waits for its status text, changes
             // one input and returns false, so the next status is read on a later try, after the
             // program has seen the change. Only the last phase returns true.
             if (phase == 0) {
               if (status == nullptr || status->text() != "Would fire") return false;
               shot(aw_window, "04-trigger-would-fire");
               auto* sample = shown<QLineEdit>(aw_window, "automations-tester-input");
               // Selecting the old sample makes the typed text replace it; otherwise the two
               // sentences would run together.
               sample->selectAll();
               QTest::keyClicks(sample, "Goblin leaves.");
               phase = 1;
               return false;
             }
             if (phase == 1) {
               if (status->text() != "No match") return false;
               shot(aw_window, "05-trigger-no-match");
               auto* pattern = shown<QLineEdit>(aw_window, "automations-trigger-pattern-0");
               pattern->setFocus();
               QTest::keyClick(pattern, Qt::Key_End);
               // At the end of the pattern the lone bracket leaves a group open, which makes the
               // whole expression invalid.
               QTest::keyClicks(pattern, "(");
               phase = 2;
               return false;
             }
             if (status->text() != "Invalid pattern") return false;
             shot(aw_window, "06-trigger-invalid-pattern");
             auto* pattern = shown<QLineEdit>(aw_window, "automations-trigger-pattern-0");
             // The cursor still stands behind the bracket, so one Backspace restores the working
             // pattern. The sample stays "Goblin leaves.", which is why the next step expects "No
             // match" again.
             QTest::keyClick(pattern, Qt::Key_Backspace);
             // The button is picked by its label among all radio buttons in the window, and hidden
             // ones are passed over.
             for (auto* radio : aw_window->findChildren<QRadioButton*>()) {
               if (radio->isVisible() && radio->text() == "JavaScript") radio->click();
             }
             // matches[1] is the pattern's first group, so the arrival of Goblin sends "greet
             // Goblin".
             type_into(aw_window, "automations-code", "send(`greet ${matches[1]}`)");
             phase = 3;
             return true;
           }},
          {"the JavaScript trigger is created",
           [&](const Korvel& state) {
             const auto* e = editor_of(state);
             // Confirms through the state that the radio button's click took effect; saving sooner
             // could store the trigger with another language.
             if (!e || e->draft.language != config::ScriptLang::JS) return false;
             auto* status = shown<QLabel>(aw_window, "tester-status");
             if (status == nullptr || status->text() != "No match") return false;
             shot(aw_window, "07-trigger-javascript");
             return save();
           }},
          {"a hotkey F5",
           [&](const Korvel& state) {
             if (!saved(state, "arrival")) return false;
             return run_palette(state, "create hotkey");
           }},
          {"recorded and sent as text",
           [&](const Korvel& state) {
             auto* recorder = shown(aw_window, "automations-hotkey");
             if (!editor_of(state) || recorder == nullptr) return false;
             type_into(aw_window, "automations-name", "peek");
             // The recorder is clicked before the key is pressed, so that F5 is taken as the
             // hotkey to record. The next step looks for it in hotkey_keys before saving.
             QTest::mouseClick(recorder, Qt::LeftButton);
             QTest::keyClick(recorder, Qt::Key_F5);
             type_into(aw_window, "automations-code", "look");
             return true;
           }},
          {"the hotkey is created",
           [&](const Korvel& state) {
             if (state.automations_windows.begin()->second.model->hotkey_keys.empty()) return false;
             shot(aw_window, "08-hotkey-editor");
             return save();
           }},
          {"a folder combat",
           [&](const Korvel& state) {
             if (!saved(state, "peek")) return false;
             return run_palette(state, "create folder");
           }},
          {"named and created",
           [&](const Korvel&) {
             // Here the typing is its own test: while the field is missing nothing is entered, and
             // the step is simply tried again.
             if (!type_into(aw_window, "automations-folder-path", "combat")) return false;
             shot(aw_window, "09-folder-new");
             return click(aw_window, "automations-save-folder");
           }},
          {"kk moves into it from the palette",
           [&](const Korvel& state) {
             const auto& model = *state.automations_windows.begin()->second.model;
             // The move needs its target, so the step holds until the new folder is in the tree.
             // The query "kk" then opens the alias.
             if (model.folder_tree.count("combat") == 0) return false;
             return run_palette(state, "kk");
           }},
          {"the palette offers the move",
           [&](const Korvel& state) {
             if (!saved(state, "kk")) return false;
             // Without Enter the palette stays open on its results, which lets the next step check
             // and picture the offer before it is carried out.
             return palette.type(aw_window, state.automations_windows.begin()->second.model->palette_open, "move kk",
                                 /*enter=*/false);
           }},
          {"kk is in combat",
           [&](const Korvel& state) {
             // Waits until the whole query has reached the model; pressing Return on a part of it
             // could run a different entry.
             if (state.automations_windows.begin()->second.model->palette_query != "move kk") return false;
             shot(aw_window, "10-palette-move");
             QTest::keyClick(shown<QLineEdit>(aw_window, "automations-palette-input"), Qt::Key_Return);
             return true;
           }},
          {"then arrival and peek",
           [&](const Korvel& state) {
             const auto* e = editor_of(state);
             // The folder in the draft shows that the move arrived, and saved shows that no write
             // is still under way.
             if (!e || e->draft.folder != "combat" || !saved(state, "kk")) return false;
             shot(aw_window, "11-breadcrumbs-combat-kk");
             return run_palette(state, "arrival");
           }},
          {"arrival moves",
           [&](const Korvel& state) {
             if (!saved(state, "arrival")) return false;
             // This time the query names the folder and is run at once, the offer itself having
             // been looked at with kk.
             return run_palette(state, "move arrival to combat");
           }},
          {"peek moves",
           [&](const Korvel& state) {
             const auto* e = editor_of(state);
             if (!e || e->draft.folder != "combat" || !saved(state, "arrival")) return false;
             return run_palette(state, "peek");
           }},
          {"peek is open",
           [&](const Korvel& state) {
             if (!saved(state, "peek")) return false;
             return run_palette(state, "move peek to combat");
           }},
          {"all three are in combat on disk; an edit, then a navigation waits",
           [&](const Korvel& state) {
             const auto* e = editor_of(state);
             if (!e || e->draft.folder != "combat" || !saved(state, "peek")) return false;
             // Read back through the config loaders, so the result does not rest on what the
             // window believes. A file that cannot be loaded or lacks its item means another try.
             const auto aliases = config::load_aliases(korvel_home(), "mud");
             const auto triggers = config::load_triggers(korvel_home(), "mud");
             const auto hotkeys = config::load_hotkeys(korvel_home(), "mud");
             if (!aliases || !triggers || !hotkeys || !aliases->contains("kk") || !triggers->contains("arrival") ||
                 !hotkeys->contains("peek")) {
               return false;
             }
             EXPECT_EQ(aliases->at("kk").package, "combat");
             EXPECT_EQ(triggers->at("arrival").package, "combat");
             EXPECT_EQ(hotkeys->at("peek").package, "combat");
             EXPECT_EQ(hotkeys->at("peek").key, "F5");
             // One space is enough to make the draft differ from the saved hotkey, so the click on
             // the breadcrumb has to wait for an answer about the change.
             type_into(aw_window, "automations-code", " ");
             click(aw_window, "crumb-root");
             return true;
           }},
          {"the unsaved bar shows; Discard goes on",
           [&](const Korvel&) {
             if (!shown(aw_window, "unsaved-bar")) return false;
             shot(aw_window, "12-unsaved-bar");
             return click(aw_window, "unsaved-discard");
           }},
          {"the session has reloaded since the last save",
           [&](const Korvel& state) {
             // The editor is gone only when Discard has let the waiting navigation through.
             if (editor_of(state)) return false;
             // Each save reloads the session; its saved automations come
             // back once the fresh runtime has read the files.
             const auto now = std::chrono::steady_clock::now();
             if (!settled_since) settled_since = now;
             // The first try stores the time and compares it with itself, which gives false; later
             // tries measure from that moment, so the step lasts just over three seconds.
             return now - *settled_since > std::chrono::milliseconds(3000);
           }},
          {"the session uses the alias",
           [&](const Korvel&) {
             auto* input = app.window_widget(main_id)->findChild<hotkeys::HotkeyMatchingInput*>();
             if (input == nullptr) return false;
             input->activateWindow();
             input->setFocus();
             // This sets off the chain: the alias sends "kill goblin", those 13 bytes release
             // "Goblin arrives.", and the trigger answers with "greet Goblin".
             QTest::keyClicks(input, "kk goblin");
             QTest::keyClick(input, Qt::Key_Return);
             return true;
           }},
          {"kill goblin went out, and the trigger greeted the arrival",
           [&](const Korvel&) {
             const std::string sent = server.sent_by_client();
             // The greeting is the last link of the chain, so it is the one waited for. Once it is
             // there the alias's line must have gone out already, and that can be a plain check.
             if (sent.find("greet Goblin\r\n") == std::string::npos) return false;
             EXPECT_NE(sent.find("kill goblin\r\n"), std::string::npos) << sent;
             auto* input = app.window_widget(main_id)->findChild<hotkeys::HotkeyMatchingInput*>();
             QTest::keyClick(input, Qt::Key_F5);
             return true;
           }},
          {"F5 sent look",
           [&](const Korvel&) {
             if (server.sent_by_client().find("look\r\n") == std::string::npos) return false;
             aw_window->resize(900, 560);
             return true;
           }},
          {"the smallest window",
           [&](const Korvel& state) {
             // Qt does not let a resize go below a window's minimum size, so this step would stall
             // if the layout needed more than 900 pixels of width.
             if (aw_window->width() != 900) return false;
             shot(aw_window, "13-small-dashboard");
             return run_palette(state, "arrival");
           }},
          {"the trigger at the smallest size",
           [&](const Korvel& state) {
             if (!editor_of(state) || !shown(aw_window, "automations-trigger-pattern-0")) return false;
             shot(aw_window, "14-small-trigger");
             // The shortcut is pressed directly because the palette is wanted open and empty for
             // its picture, with no query run.
             QTest::keyClick(aw_window, Qt::Key_P, Qt::ControlModifier);
             return true;
           }},
          {"the palette at the smallest size",
           [&](const Korvel& state) {
             if (!state.automations_windows.begin()->second.model->palette_open) return false;
             shot(aw_window, "15-small-palette");
             QTest::keyClick(shown<QLineEdit>(aw_window, "automations-palette-input"), Qt::Key_Escape);
             return true;
           }},
          {"the session store scene",
           [&](const Korvel& state) {
             // The palette must have closed after Escape before the button in the window is
             // clicked.
             if (state.automations_windows.begin()->second.model->palette_open) return false;
             return click(aw_window, "action-store");
           }},
          {"a store with a long list: 200 rows, then the count left out",
           [&](const Korvel& state) {
             const auto& model = *state.automations_windows.begin()->second.model;
             if (!std::holds_alternative<aw::pane::Store>(model.pane)) return false;
             if (model.catalogue != store_snapshot) {
               // The live session's own snapshot may still arrive; this one
               // is given again until it is the one shown.
               app.post(automations_message(automations, aw::message::CatalogueUpdated{store_snapshot}));
               return false;
             }
             // The values are painted rows of one list; the last one says
             // how many were left out.
             auto* values = shown<view_kit::RowList>(aw_window, "store-values");
             // The check below reads row size() - 1, so the list must hold at least one row by
             // then.
             if (values == nullptr || values->size() == 0) return false;
             // 250 items less the 200 shown leaves 50.
             EXPECT_EQ(values->row_text(values->size() - 1).toStdString(), "… 50 more not shown");
             shot(aw_window, "16-small-store-rows");
             aw_window->resize(1024, 768);
             return true;
           }},
          {"the store at the default size",
           [&](const Korvel&) {
             if (aw_window->width() != 1024) return false;
             shot(aw_window, "17-store-rows");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  // On a stall this names the step that did not finish and prints what the client had sent by
  // then.
  EXPECT_EQ(steps.stalled_at(), "none") << "the client sent: " << server.sent_by_client();
  // The checks above are EXPECT and not ASSERT, so a failed run still gets here and the threads
  // are joined while app and server exist.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
