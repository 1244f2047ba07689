// Where the keyboard focus goes in the map editor window as the user moves
// through it with the mouse and the keys, how the canvas takes a fast
// wheel, and what the inspector lists of the hovered room after a level
// change. A focus that falls into a control the user never touched takes the
// next keys: a typed letter lands in a room's title, Space switches a map
// off. Run it on a real X server too: scripts/with_xvfb.sh with
// QT_QPA_PLATFORM=xcb. With KORVEL_SHOTS set to a folder, the window is
// saved there with the focus in the list and after a paste.

#include <cmath>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "map_widget/map_editor_canvas.h"
#include "map_widget/qt_input.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_shots.h"
#include "ui/windows/map_editor_window/window_view_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using map::AreaId;
using map_widget::Rect;
using map_widget::Vec2;
using mapper::uuid_of;

class WindowFocus : public WindowViewFixture {
 protected:
  void SetUp() override {
    WindowViewFixture::SetUp();
    view->activateWindow();
    (void)QTest::qWaitForWindowActive(view.get());
  }
  template <class W = QWidget>
  W* find(const char* name) const {
    for (W* w : view->findChildren<W*>(QString::fromUtf8(name))) {
      if (w->isVisibleTo(view.get())) return w;
    }
    return nullptr;
  }
  // The shown row of the list that opens `area`.
  QPushButton* area_row(const AreaId& area) const {
    for (QPushButton* b : view->findChildren<QPushButton*>()) {
      if (!b->isVisibleTo(view.get())) continue;
      if (b->objectName() != QStringLiteral("area-row") && b->objectName() != QStringLiteral("open-area-row")) continue;
      if (b->property("korvel-row").toString() == QString::fromStdString("area:" + area.to_string())) return b;
    }
    return nullptr;
  }
  static bool inside(const QWidget* pane) {
    const QWidget* f = QApplication::focusWidget();
    return pane != nullptr && f != nullptr && (f == pane || pane->isAncestorOf(f));
  }
  // The focused widget is one of the inspector's controls (its pane itself
  // holding the focus is not).
  bool in_inspector_control() const {
    const QWidget* pane = find("inspector-pane");
    return inside(pane) && QApplication::focusWidget() != pane;
  }
  static std::string focused_name() {
    const QWidget* f = QApplication::focusWidget();
    if (f == nullptr) return "(none)";
    return f->objectName().isEmpty() ? f->metaObject()->className() : f->objectName().toStdString();
  }
  // Presses a key where the focus is, as the keyboard does; a key no widget
  // takes goes to the window's hotkeys, as the application's listener does.
  void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : view.get();
    QTest::keyClick(target, key, mods);
    QApplication::processEvents();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }
};

// A click on a map in the list keeps the focus in the list, whatever the
// inspector shows next; Space then goes to the list's row, never to the
// map's Active switch. After a click on the canvas and a paste there, the
// focus is still on the canvas, so a typed letter changes no title.
TEST_F(WindowFocus, TheFocusStaysWhereTheUserClickedWhileTheInspectorChanges) {
  send(message::SelectArea{kOther});
  view->sync();
  settle();
  struct Row {
    const char* what;
    AreaId area;
  } rows[] = {
      {"a map other than the open one", kArea},
      {"back to the first", kOther},
      {"the open map again", kOther},
  };
  for (const Row& row : rows) {
    QPushButton* b = area_row(row.area);
    ASSERT_NE(b, nullptr) << row.what;
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
    EXPECT_EQ(model->editor.area, row.area) << row.what;
    EXPECT_TRUE(inside(find("area-list"))) << row.what << ": focus on " << focused_name();
    EXPECT_FALSE(in_inspector_control()) << row.what << ": focus on " << focused_name();
    if (row.area == kArea) save_shots(*view, "focus-in-the-list");
    press(Qt::Key_Space);
    EXPECT_TRUE(model->mapper.is_area_enabled(row.area)) << row.what << ": Space switched the map off";
    EXPECT_TRUE(inside(find("area-list"))) << row.what << ": focus on " << focused_name();
  }

  // On the canvas: a click on an empty place, room 1 selected, copy,
  // paste; the pasted room is selected and the inspector shows its fields.
  ASSERT_EQ(model->editor.area, kOther);
  QTest::mouseClick(area_row(kArea), Qt::LeftButton);
  settle();
  auto* canvas = view->canvas();
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(10, canvas->height() - 10));
  settle();
  ASSERT_TRUE(canvas->hasFocus()) << focused_name();
  model->editor.select(map_widget::MapEntity::of_room(1));
  view->sync();
  settle();
  const std::size_t rooms = area(kArea)->rooms().size();
  for (const EditorHotkey& key : {EditorHotkey{hotkey::Copy{}}, EditorHotkey{hotkey::Paste{}}}) {
    send(message::Hotkey{kWindow, key});
    view->sync();
    settle();
  }
  ASSERT_EQ(area(kArea)->rooms().size(), rooms + 1);
  const auto pasted = model->editor.selection.single();
  ASSERT_TRUE(pasted && pasted->kind == map_widget::MapEntity::Kind::Room);
  ASSERT_NE(find<QLineEdit>("title"), nullptr) << "the inspector shows the pasted room";
  EXPECT_TRUE(canvas->hasFocus()) << "focus on " << focused_name();
  save_shots(*view, "focus-after-a-paste");
  QTest::keyClicks(QApplication::focusWidget(), "Q");
  settle();
  EXPECT_EQ(area(kArea)->get_room(pasted->room)->title, "Gate");
}

// A pane whose content changes kind (the map's fields, a room's, a
// label's, several things) leaves no control of the new content with the
// focus: the pane holds it, and the next keys reach the window.
TEST_F(WindowFocus, AnInspectorThatChangesKindPutsTheFocusInNoneOfItsControls) {
  send(message::SelectArea{kArea});
  view->sync();
  settle();
  using map_widget::MapEntity;
  struct Row {
    const char* what;
    const char* clicked;  // the control the user was in
    std::vector<MapEntity> selected;
  } rows[] = {
      {"from the map's fields to a room's", "new-property-name", {MapEntity::of_room(1)}},
      {"from a room's to a label's", "title", {MapEntity::of_label(uuid_of(21))}},
      {"from a room's to several things", "title", {MapEntity::of_room(1), MapEntity::of_room(2)}},
      {"from a room's back to the map's", "title", {}},
  };
  for (const Row& row : rows) {
    if (std::string_view(row.clicked) == "title") {
      model->editor.clear_selection();
      model->editor.select(MapEntity::of_room(2));
      view->sync();
      settle();
    }
    QLineEdit* field = find<QLineEdit>(row.clicked);
    ASSERT_NE(field, nullptr) << row.what;
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus()) << row.what;
    model->editor.clear_selection();
    for (const MapEntity& e : row.selected) model->editor.add_to_selection(e);
    view->sync();
    settle();
    EXPECT_FALSE(in_inspector_control()) << row.what << ": focus on " << focused_name();
    QTest::keyClicks(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : view.get(), "Q");
    settle();
    EXPECT_EQ(area(kArea)->get_room(1)->title, "Gate") << row.what;
    EXPECT_EQ(area(kArea)->get_room(2)->title, "Road") << row.what;
  }
}

// Wheel notches that come faster than the canvas is drawn join into one
// zoom: of a burst of ten, the first goes out at once and the other nine
// together once it is drawn, landing where ten single notches would.
TEST_F(WindowFocus, AFastWheelZoomsByEveryNotchInAFewFrames) {
  send(message::SelectArea{kArea});
  view->sync();
  settle();
  auto* canvas = view->canvas();
  int paints = 0;
  struct Counter : QObject {
    int& n;
    explicit Counter(int& count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++n;
      return false;
    }
  } counter(paints);
  canvas->installEventFilter(&counter);
  const float start = model->editor.scale;
  const QPointF at(canvas->width() * 0.3, canvas->height() * 0.6);
  const Rect bounds = map_widget::window_bounds(*canvas);
  const Vec2 cursor = bounds.position() + Vec2{static_cast<float>(at.x()), static_cast<float>(at.y())};
  // Where ten notches one at a time would lead.
  float scale = start;
  Vec2 pan = model->editor.pan;
  for (int i = 0; i < 10; ++i) {
    const auto step = map_widget::map_editor::MapEditor::zoom_step(scale, pan, cursor, bounds, 1.0F);
    ASSERT_TRUE(step && step->pan);
    scale = step->scale;
    pan = *step->pan;
  }
  for (int i = 0; i < 10; ++i) {
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
  }
  EXPECT_NEAR(model->editor.scale, start * 1.1F, 1e-3F) << "only the first notch goes out before a frame";
  for (int i = 0; i < 20 && std::abs(model->editor.scale - scale) > 1e-3F; ++i) QApplication::processEvents();
  EXPECT_NEAR(model->editor.scale, scale, 1e-3F);
  EXPECT_NEAR(model->editor.pan.x, pan.x, 1e-3F);
  EXPECT_NEAR(model->editor.pan.y, pan.y, 1e-3F);
  settle();
  EXPECT_LE(paints, 4) << "a frame per notch";
  canvas->removeEventFilter(&counter);

  // A slow wheel, one notch a frame, is never held.
  const float before = model->editor.scale;
  for (int i = 0; i < 3; ++i) {
    QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    EXPECT_NEAR(model->editor.scale, before * std::pow(0.9F, static_cast<float>(i + 1)), 1e-2F) << i;
    settle();
  }
}

// The room under the pointer is listed below the map's fields; PageUp or
// PageDown shows another level, where that room is not, and it goes from
// the list.
TEST_F(WindowFocus, AHoveredRoomLeavesTheInspectorWithItsLevel) {
  send(message::SelectArea{kArea});
  view->sync();
  settle();
  const struct {
    const char* what;
    EditorHotkey key;
  } rows[] = {
      {"PageUp", hotkey::LevelUp{}},
      {"PageDown", hotkey::LevelDown{}},
  };
  for (const auto& row : rows) {
    send(message::Editor{map_widget::map_editor::message::Hovered{map_widget::RoomRef{kArea, 2}}});
    view->sync();
    settle();
    ASSERT_NE(find("hovered-room"), nullptr) << row.what;
    send(message::Hotkey{kWindow, row.key});
    view->sync();
    settle();
    EXPECT_EQ(find("hovered-room"), nullptr) << row.what << ": room 2 is still listed";
  }
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
