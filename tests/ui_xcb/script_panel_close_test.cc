// Script panels that hold a text editor inside a scrollable area, in a side
// pane, a bottom pane and a pane torn off into a window of its own, closed
// every way a panel goes: the script closing its pane, a reload, the torn
// window closed, the session closed from its title bar, and the program
// quitting. The window is resized and left to run after each, as the user
// does, so a widget that outlived what it shows is drawn and laid out again.

#include <string>

#include <QCursor>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "core/runtime/registry.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/hotkeys/hotkey_matching_input.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/pane_grid_view.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using hotkeys::HotkeyMatchingInput;
using korvel_window::PaneGridView;

// Each test opens one offline session whose module builds two panels, then takes the panels away
// in a different manner and keeps resizing the window. Progress is judged by the number of visible
// text editors, since each panel holds exactly one. The helper functions return steps that keep
// references to the test's Application and window id, and the opening step must come first because
// it fills in that id. A step that returns false is tried again on a later turn.
constexpr char kModule[] =
    "import { session, createAlias, reload } from \"korvel:core\";\n"
    "import { createWidget, Container, Scrollable, Column, Text, TextEditor } from \"korvel:widgets\";\n"
    "const panel = (id: string) => Container({ padding: 4 }, [Scrollable({}, [Column({ spacing: 4 }, [\n"
    "  Text({}, [\"Notes \" + id]), TextEditor({ id, value: \"first line\\nsecond line\" })])])]);\n"
    "const side = session.mainPane.split(\"right\", { name: \"side\", width: 260 });\n"
    "const bottom = session.mainPane.split(\"bottom\", { name: \"notes\", height: 160 });\n"
    "createWidget(\"side-notes\", panel(\"side\"), { pane: \"side\" });\n"
    "createWidget(\"bottom-notes\", panel(\"bottom\"), { pane: \"notes\" });\n"
    "createAlias(\"^/closeside$\", () => { side.close(); });\n"
    "createAlias(\"^/closebottom$\", () => { bottom.close(); });\n"
    "createAlias(\"^/re$\", () => { reload(); });\n";

// Counts the visible editors anywhere below `window`, which must not be null. With one editor to a
// panel, the result is the number of panels on screen.
int editors_shown(QWidget* window) {
  int shown = 0;
  // A hidden editor is left out, so a panel that is hidden but not yet deleted already counts as
  // gone.
  for (auto* editor : window->findChildren<QPlainTextEdit*>()) shown += editor->isVisible() ? 1 : 0;
  return shown;
}

// A step that types `command` into the window's command line and sends it.
test::Steps::Step types(Application& app, const WindowId& id, std::string command) {
  // `id` is captured by reference because it is still 0 when the list of steps is built; its value
  // is read when the step runs. The command is copied, as the parameter is gone by then.
  return {"the command line sends " + command, [&app, &id, command](const Korvel&) {
            auto* input = app.window_widget(id)->findChild<HotkeyMatchingInput*>();
            if (input == nullptr || !input->isVisible()) return false;
            input->setFocus();
            // An earlier command may still be in the field, and the new one must not be appended
            // to it.
            input->clear();
            QTest::keyClicks(input, QString::fromStdString(command));
            QTest::keyClick(input, Qt::Key_Return);
            return true;
          }};
}

// A step that resizes the window a few times over `rounds` turns, so that
// what is left of a closed panel is laid out again.
test::Steps::Step shakes(Application& app, const WindowId& id, int rounds) {
  // The count has to survive from one turn to the next, and the lambda cannot change a captured
  // copy, so it is kept behind a shared pointer.
  auto left = std::make_shared<int>(rounds);
  return {"the window is resized after the close", [&app, &id, left](const Korvel&) {
            QWidget* window = app.window_widget(id);
            // Without a window there is nothing to lay out, and the step counts as done.
            if (window == nullptr) return true;
            // Two sizes in turn, so that each round is a real change of layout. With 8 rounds the
            // count runs from 8 to 1: 900 by 640 first, 700 by 500 last.
            window->resize(*left % 2 == 0 ? QSize(900, 640) : QSize(700, 500));
            // Runs the event loop for 60 ms, so layout, painting and deferred deletions happen
            // between two resizes. Eight rounds take about half a second, forty about two and a
            // half.
            QTest::qWait(60);
            // One resize per turn: the step returns false until the count is used up, which lets
            // the application do its own work in between.
            return --*left <= 0;
          }};
}

// `id` also serves as this step's memory: 0 means that the session has not been asked for,
// anything else that the request was posted and only the panels are awaited. The caller must
// therefore start with 0.
test::Steps::Step opens_with_panels(Application& app, WindowId& id, int editors) {
  return {"the session opens with its panels", [&app, &id, editors](const Korvel& state) {
            if (id == 0) {
              id = state.main_windows.begin()->first;
              QWidget* window = app.window_widget(id);
              if (window == nullptr || !window->isVisible()) {
                // Set back so that the next turn looks for the window again instead of waiting for
                // panels that nobody asked for.
                id = 0;
                return false;
              }
              window->resize(900, 640);
              app.post(message::Main{id, korvel_window::ConnectEvent{connect::event::OpenOffline{"mud", "hero"}}});
              // The id now stays set, so the session is requested once.
              return false;
            }
            // Exactly this number, so a panel still missing keeps the step waiting.
            return editors_shown(app.window_widget(id)) == editors;
          }};
}

// Prepares the Qt application, the server, the profile and the module on disk before each test
// body, because the module has to be in place when the session opens. The constructor uses EXPECT,
// since ASSERT returns from the function and cannot be used in a constructor.
class ScriptPanelCloseTest : public korvel::test::TempHome {
 protected:
  ScriptPanelCloseTest() {
    korvel::test::qt_app();
    EXPECT_TRUE(config::create_server(korvel_home(), "mud", {"mud.example", 4000, {}, false}));
    EXPECT_TRUE(config::create_profile(korvel_home(), "mud", "hero", {"", ""}));
    korvel::test::write_text_file(home() / "mud" / "modules" / "main.ts", kModule);
  }
};

// The number of editors goes 2, 1, 2, 1: the side pane closes, the reload runs the module again
// and splits both panes anew, then the bottom pane closes. The last part shows that the aliases of
// the reloaded module act on the new panes.
TEST_F(ScriptPanelCloseTest, TheScriptClosingItsPanesAndAReloadLeaveTheProgramRunning) {
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  Application app(korvel_home());
  WindowId id = 0;
  // The steps refer to `app` and `id`, so both are declared first and outlive the list.
  test::Steps steps(app, {
                             opens_with_panels(app, id, 2),
                             types(app, id, "/closeside"),
                             {"the side pane is gone",
                              [&](const Korvel&) { return editors_shown(app.window_widget(id)) == 1; }},
                             shakes(app, id, 8),
                             types(app, id, "/re"),
                             {"the reload shows both panels again",
                              [&](const Korvel&) { return editors_shown(app.window_widget(id)) == 2; }},
                             shakes(app, id, 8),
                             types(app, id, "/closebottom"),
                             {"the bottom pane is gone",
                              [&](const Korvel&) { return editors_shown(app.window_widget(id)) == 1; }},
                             shakes(app, id, 8),
                         });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  // The script threads are collected and joined here, so none runs on into the next test.
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

// The session's × closes it while its panels are shown; the window lives on
// and is resized for longer than any deferred deletion takes.
TEST_F(ScriptPanelCloseTest, ClosingTheSessionFromItsTitleBarLeavesTheProgramRunning) {
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  Application app(korvel_home());
  WindowId id = 0;
  test::Steps steps(
      app, {
               opens_with_panels(app, id, 2),
               {"the session's × is pressed",
                [&](const Korvel&) {
                  auto* grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
                  // Session 0 is the first one opened, and key 0 is its main pane, whose title bar
                  // holds the button that closes the session. Each lookup passes a null on, so the
                  // step simply tries again while the grid is incomplete.
                  QWidget* main = grid == nullptr ? nullptr : grid->pane_widget({0, 0});
                  QWidget* close = main == nullptr ? nullptr : main->findChild<QWidget*>(QStringLiteral("pane-close"));
                  if (close == nullptr || !close->isVisible()) return false;
                  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
                  return true;
                }},
               {"the session is closed",
                [&](const Korvel& state) { return state.sessions.get(0) == nullptr && editors_shown(app.window_widget(id)) == 0; }},
               shakes(app, id, 40),
               {"the window still answers", [&](const Korvel&) { return app.window_widget(id)->isVisible(); }},
           });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

// The side pane is torn off into a window of its own, which is then closed
// (its panel is shown again in the main window); the program quits with both
// panels shown.
TEST_F(ScriptPanelCloseTest, ATornOffPanelClosedWithItsWindowAndTheProgramQuitting) {
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  // With the window 900 wide at x 100, its right edge is at 1000. The drop point at x 1300 is 300
  // pixels beyond it, outside the window on the desktop.
  const QPoint origin(100, 80);
  const QPoint drop(1300, 300);
  Application app(korvel_home());
  WindowId id = 0;
  WindowId torn = 0;
  // Found when the drag starts and used again by the next step to place the real pointer.
  QWidget* title_bar = nullptr;
  test::Steps steps(
      app,
      {
          opens_with_panels(app, id, 2),
          {"the main window sits at its place",
           [&](const Korvel&) {
             // The next step waits for this position, because the window coordinates checked later
             // are worked out from `origin`.
             app.window_widget(id)->move(origin);
             return true;
           }},
          {"the side pane is picked up by its title bar",
           [&](const Korvel& state) {
             if (app.window_widget(id)->pos() != origin) return false;
             const auto* s = state.sessions.get(0);
             if (s == nullptr) return false;
             // The module makes two panes, so the side pane's key is found by its name. A pane's
             // name is optional and is tested before it is read.
             std::optional<std::uint32_t> side;
             for (const auto& [key, pane] : s->panes) {
               if (pane.def.name && *pane.def.name == "side") side = key;
             }
             if (!side) return false;
             auto* grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
             QWidget* pane = grid == nullptr ? nullptr : grid->pane_widget({0, *side});
             title_bar = pane == nullptr ? nullptr : pane->findChild<QWidget*>(QStringLiteral("pane-title-bar"));
             if (title_bar == nullptr || !title_bar->isVisible()) return false;
             // Only the press is sent here. The drag shows up in the state later, and the next
             // step waits for it.
             QTest::mousePress(title_bar, Qt::LeftButton, {}, title_bar->rect().center());
             return true;
           }},
          {"the drag is under way and the pointer leaves the window",
           [&](const Korvel& state) {
             if (!state.pane_drag) return false;
             // Moves the real pointer, first to where the press took place, so the drag has a
             // starting point inside the window.
             QCursor::setPos(title_bar->mapToGlobal(title_bar->rect().center()));
             return true;
           }},
          {"the pointer is over the desktop",
           [&](const Korvel& state) {
             // The jump to the desktop waits until the drag has noted its first pointer position;
             // otherwise the far point could be taken for the start.
             if (!state.pane_drag || !state.pane_drag->first_cursor) return false;
             QCursor::setPos(drop);
             return true;
           }},
          {"the pane is released there",
           [&](const Korvel& state) {
             const auto* tracked = state.window_tracker.get(id);
             // The tracked position is relative to the window: 1300 - 100 = 1200, which is past
             // its width of 900. Releasing before this arrives would drop the pane at an older
             // position.
             if (tracked == nullptr || !tracked->cursor ||
                 tracked->cursor->x != static_cast<float>(drop.x() - origin.x())) {
               return false;
             }
             auto* grid = app.window_widget(id)->findChild<PaneGridView*>(QStringLiteral("panes"));
             auto* overlay = grid->findChild<QWidget*>(QStringLiteral("pane-drop-overlay"));
             // The release goes to the overlay that covers the grid during a drag, with the drop
             // point converted to the overlay's own coordinates.
             QTest::mouseRelease(overlay, Qt::LeftButton, {}, overlay->mapFromGlobal(drop));
             return true;
           }},
          {"a new window shows the side panel",
           [&](const Korvel& state) {
             if (state.main_windows.size() != 2) return false;
             // The window with the highest id is taken to be the new one.
             torn = state.main_windows.rbegin()->first;
             QWidget* shown = app.window_widget(torn);
             // One editor shows that the side panel alone has moved into the new window.
             return shown != nullptr && shown->isVisible() && editors_shown(shown) == 1;
           }},
          {"the torn-off window is closed",
           [&](const Korvel&) {
             app.window_widget(torn)->close();
             return true;
           }},
          {"the side pane goes back to the main window, beside the bottom one",
           [&](const Korvel& state) {
             // Both conditions are needed: the torn window has left the state, and its panel is
             // visible again next to the bottom one. From here on `torn` no longer names a window.
             return state.main_windows.size() == 1 && editors_shown(app.window_widget(id)) == 2;
           }},
          shakes(app, id, 20),
      });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
