// The map editor window opened by the application on a real X server, its
// keys going through the window's own listener: a click on a map in the
// list keeps the focus in the list, so Space after it never reaches the
// map's Active switch in the inspector, and a key no control takes still
// reaches the editor's hotkeys.

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "cloud/mapper/mapper.h"
#include "cloud/run_awaitable.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/qt_app.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/map_editor_window/model.h"
#include "xcb_steps.h"
#include "ui/app/fonts.h"
#include "window_probes.h"

namespace korvel::ui::app {
namespace {

using MapEditorFocusTest = korvel::test::TempHome;

// Builds a map of two areas without any session, hands it to the application's map editor, and
// then plays a click and two key presses through Qt's test events. What the keys did is read from
// the editor's model and from the mapper, not from how the widgets look. The map is shared by the
// test and the editor, and the steps pass on the editor's window and the clicked area. Rows are
// found by the area id in their "korvel-row" property, so two areas of the same name would not be
// confused.
QPushButton* area_row(QWidget* window, const map::AreaId& area) {
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (b->isVisibleTo(window) && b->property("korvel-row").toString() == QString::fromStdString("area:" + area.to_string())) {
      return b;
    }
  }
  return nullptr;
}

// The focus counts as inside when it is on the named widget or on anything below it. With no focus
// at all, or no widget of that name, the answer is false.
bool focus_inside(QWidget* window, const char* name) {
  const QWidget* pane = window->findChild<QWidget*>(QString::fromUtf8(name));
  const QWidget* f = QApplication::focusWidget();
  return pane != nullptr && f != nullptr && (f == pane || pane->isAncestorOf(f));
}

TEST_F(MapEditorFocusTest, AClickInTheListKeepsTheFocusThereAndSpaceSwitchesNoMapOff) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  korvel::test::TempDir dir;
  auto map = sessions::build_session_mapper(dir.path() / "cache", dir.path() / "local");
  const mapper::Mapper& m = map->mapper();
  std::vector<map::AreaId> areas;
  for (const char* name : {"Harbour", "Keep"}) {
    // Each creation runs to its end before the next, so areas[0] is Harbour and areas[1] is Keep,
    // and both exist before the editor opens.
    auto made = korvel::test::run_awaitable(m.create_area(name));
    ASSERT_TRUE(made) << made.error().display();
    areas.push_back(*made);
  }

  // The program's own fonts, so the pictures show its icons as it draws them.
  EXPECT_TRUE(register_embedded_fonts().empty());
  Application app(korvel_home());
  WindowId editor = 0;
  QWidget* window = nullptr;
  map::AreaId clicked;
  // Empty while the editor's window or its model is not there, so a step can compare the result
  // with an area and simply try again.
  const auto shown_area = [&](const Korvel& state) -> std::optional<map::AreaId> {
    const auto it = state.map_editor_windows.find(editor);
    if (it == state.map_editor_windows.end() || !it->second.model) return std::nullopt;
    return it->second.model->editor.area;
  };
  test::Steps steps(
      app,
      {
          {"the main window is mapped",
           [&](const Korvel& state) {
             if (state.main_windows.empty()) return false;
             QWidget* main = app.window_widget(state.main_windows.begin()->first);
             if (main == nullptr || !main->isVisible()) return false;
             app.post(message::OpenMapEditor{map, std::make_shared<const std::string>("dune")});
             return true;
           }},
          {"the map editor shows a map and both rows",
           [&](const Korvel& state) {
             if (state.map_editor_windows.empty()) return false;
             editor = state.map_editor_windows.begin()->first;
             window = app.window_widget(editor);
             if (window == nullptr || !window->isVisible() || !shown_area(state)) return false;
             if (area_row(window, areas[0]) == nullptr || area_row(window, areas[1]) == nullptr) return false;
             // Qt reports a focus widget only for the active window, and the window system grants
             // activation in its own time. The request is therefore repeated on each pass until it
             // has taken effect.
             window->activateWindow();
             return QApplication::activeWindow() == window;
           }},
          {"the other map is clicked in the list",
           [&](const Korvel& state) {
             // The area not on show is picked, so that its opening is a visible change: with
             // Harbour shown, Keep is clicked.
             clicked = *shown_area(state) == areas[0] ? areas[1] : areas[0];
             QTest::mouseClick(area_row(window, clicked), Qt::LeftButton);
             return true;
           }},
          {"it opens, the focus still in the list; Space is pressed",
           [&](const Korvel& state) {
             if (shown_area(state) != clicked) return false;
             EXPECT_TRUE(focus_inside(window, "area-list"))
                 << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
             EXPECT_FALSE(focus_inside(window, "inspector-pane"));
             // The key goes to the widget that has the focus, as from a keyboard, and to the
             // window itself when nothing has it.
             QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window, Qt::Key_Space);
             return true;
           }},
          {"the map is still active; R, which no control takes, is pressed",
           [&](const Korvel&) {
             // The mapper is asked directly, so a switch flipped by Space shows here whatever the
             // inspector displays.
             EXPECT_TRUE(m.is_area_enabled(clicked)) << "Space switched the map off";
             QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window, Qt::Key_R);
             return true;
           }},
          {"the editor's add-room tool is picked",
           [&](const Korvel& state) {
             // There is no expectation to fail here: if R does not reach the hotkeys, the step
             // keeps returning false and the run ends as stalled.
             return state.map_editor_windows.at(editor).model->editor.tool == map_widget::EditorTool::AddRoom;
           }},
          {"the window is kept as drawn, then at its smallest",
           [&](const Korvel&) {
             test::shot(window, "map-editor-default");
             // expandedTo() takes the larger value of each dimension: a hint of 700x500 and a
             // minimum of 800x400 give 800x500.
             window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
             // Lets the new size be laid out and painted, since the picture is taken within this
             // same step.
             QApplication::processEvents();
             test::shot(window, "map-editor-smallest");
             return true;
           }},
      });
  EXPECT_EQ(steps.run(), 0);
  EXPECT_EQ(steps.stalled_at(), "none");
  // No session owns this map, so the test that built it also ends it.
  map->shut_down();
}

}  // namespace
}  // namespace korvel::ui::app
