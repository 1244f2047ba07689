// The inspector pane as the user meets it: each content kind rendered, the
// inputs following the state in place (focus and cursor kept), typing going
// through the window's update, and the view-only summary's lines.
//
// KORVEL_INSPECTOR_SHOTS=<folder> writes each content kind's picture at
// the default and the smallest pane size there.

#include <cstdlib>
#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include "../../../qt_app.h"
#include "ui/app/fonts.h"
#include "ui/view_kit/color_picker.h"
#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"
#include "ui/windows/map_editor_window/inspector/pane.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

class InspectorPaneTest : public InspectorModel {
 protected:
  void SetUp() override {
    test::qt_app();
    static const bool fonts = [] {
      (void)app::register_embedded_fonts();
      return true;
    }();
    (void)fonts;
    InspectorModel::SetUp();
    pane = std::make_unique<InspectorPane>([this](map_editor_window::Message m) {
      send(std::move(m));
      pane->show_model(*model);
    });
    pane->resize(320, 760);
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    InspectorModel::TearDown();
  }

  void shown(const AreaId& a, std::vector<MapEntity> selected = {}) {
    show(a, std::move(selected));
    pane->show_model(*model);
    QApplication::processEvents();
  }

  template <class W = QLineEdit>
  W* find(const char* name) {
    for (W* w : pane->findChildren<W*>(QString::fromLatin1(name))) {
      if (w->isVisibleTo(pane.get())) return w;
    }
    return nullptr;
  }
  bool shows(const QString& text) {
    for (QLabel* l : pane->findChildren<QLabel*>()) {
      if (l->isVisibleTo(pane.get()) && l->text() == text) return true;
    }
    return false;
  }
  bool note_under(QWidget* input) {
    for (QLabel* n : input->parentWidget()->findChildren<QLabel*>(QStringLiteral("invalid-note"))) {
      if (n->isVisibleTo(pane.get())) return true;
    }
    return false;
  }

  void shoot(const std::string& name) {
    const char* folder = std::getenv("KORVEL_INSPECTOR_SHOTS");
    if (folder == nullptr) {
      fits();
      return;
    }
    std::filesystem::create_directories(folder);
    for (const auto& [size, suffix] : {std::pair{QSize(320, 760), "default"}, std::pair{QSize(kPaneMinimumWidth, 420), "smallest"}}) {
      pane->resize(size);
      QApplication::processEvents();
      fits();
    pane->grab().save(QString::fromStdString(fmt::format("{}/{}-{}.png", folder, name, suffix)));
    }
    pane->resize(320, 760);
  }

  // Nothing reaches past the pane's right edge, where no scroll bar goes.
  void fits() {
    QWidget* content = pane->findChild<QWidget*>(QStringLiteral("inspector-content"));
    ASSERT_NE(content, nullptr);
    EXPECT_LE(content->minimumSizeHint().width(), kPaneMinimumWidth);
  }

  std::unique_ptr<InspectorPane> pane;
};

TEST_F(InspectorPaneTest, TypingKeepsFocusAndCursorAndUndoRefillsTheFocusedField) {
  shown(kArea, {MapEntity::of_room(1)});
  QLineEdit* level = find("level");
  ASSERT_NE(level, nullptr);
  level->setFocus();
  level->selectAll();
  QTest::keyClicks(level, "12");
  EXPECT_EQ(room_of(kArea, 1)->level, 12);
  EXPECT_EQ(find("level"), level);  // not rebuilt
  EXPECT_TRUE(level->hasFocus());
  EXPECT_EQ(level->cursorPosition(), 2);
  EXPECT_FALSE(note_under(level));
  QTest::keyClicks(level, "a");
  EXPECT_TRUE(note_under(level));
  EXPECT_EQ(room_of(kArea, 1)->level, 12);

  // Undo puts the map's value into the field that still has the focus.
  send(message::Undo{});
  pane->show_model(*model);
  EXPECT_EQ(level->text(), "0");
  EXPECT_TRUE(level->hasFocus());
  EXPECT_FALSE(note_under(level));

  // The description is an editor of its own; its typing commits too.
  auto* description = find<QPlainTextEdit>("description");
  ASSERT_NE(description, nullptr);
  description->setFocus();
  QTest::keyClicks(description, "Dark");
  EXPECT_EQ(room_of(kArea, 1)->description, "Dark");
  EXPECT_EQ(description->textCursor().position(), 4);
}

TEST_F(InspectorPaneTest, ARefillWithTheSameTextLeavesTheCursorAlone) {
  shown(kArea, {MapEntity::of_room(1)});
  QLineEdit* title = find("title");
  title->setFocus();
  title->setCursorPosition(2);
  send(message::Tick{});
  resync_inspector(*model);
  pane->show_model(*model);
  EXPECT_EQ(title->cursorPosition(), 2);
  EXPECT_TRUE(title->hasFocus());
}

TEST_F(InspectorPaneTest, ALockTogglePressSendsThatPropertysMark) {
  shown(kArea);
  EXPECT_EQ(find<QPushButton>("lock-toggle"), nullptr);  // no marks for a map of this device
  shown(kCloud);
  QPushButton* lock = find<QPushButton>("lock-toggle");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->toolTip(), "Mark secret");
  QTest::mouseClick(lock, Qt::LeftButton);
  ASSERT_EQ(route->sent.size(), 1u);
  EXPECT_EQ(route->sent[0].second.area_properties, std::vector<std::string>{"keeper"});
  EXPECT_EQ(find<QPushButton>("lock-toggle")->toolTip(), "Unmark secret");
  // Refused: the lock opens again and the reason shows under the block.
  route->answer = cloud::api::CloudError::NotFoundOrNoAccess{};
  QTest::mouseClick(find<QPushButton>("lock-toggle"), Qt::LeftButton);
  EXPECT_EQ(find<QPushButton>("lock-toggle")->toolTip(), "Unmark secret");
  EXPECT_TRUE(shows("You can't change secrets here."));
}

TEST_F(InspectorPaneTest, EveryContentKindRenders) {
  // A room with exits, tags and properties, in an area of the service.
  const auto secret_box = [&] {
    bool found = false;
    for (QCheckBox* b : pane->findChildren<QCheckBox*>()) found |= b->isVisibleTo(pane.get()) && b->text() == "Secret room";
    return found;
  };
  shown(kArea, {MapEntity::of_room(1)});
  EXPECT_TRUE(shows("Room #1"));
  EXPECT_TRUE(shows("Exits"));
  EXPECT_FALSE(shows("In this area:"));  // the room carries every tag of its area
  EXPECT_FALSE(secret_box());            // a map of this device only
  shoot("room");

  shown(kCloud, {MapEntity::of_room(1)});
  EXPECT_TRUE(secret_box());
  EXPECT_NE(find<QLabel>("lock-mark"), nullptr);

  shown(kArea, {MapEntity::of_label(uuid_of(21))});
  EXPECT_TRUE(shows("Label"));
  // The label's text colour may not be empty.
  EXPECT_TRUE(note_under(find("label-color")));
  EXPECT_FALSE(note_under(find("label-background")));
  shoot("label");

  shown(kArea, {MapEntity::of_shape(uuid_of(31))});
  EXPECT_TRUE(shows("Shape"));
  EXPECT_TRUE(shows("Corner radius"));
  shoot("shape");

  shown(kArea, {MapEntity::of_room(1), MapEntity::of_room(2), MapEntity::of_label(uuid_of(21))});
  EXPECT_TRUE(shows("3 selected"));
  EXPECT_TRUE(shows("2 rooms, 1 label, 0 shapes"));
  EXPECT_EQ(find("multi-level")->placeholderText(), "0");
  EXPECT_FALSE(shows("Secrecy"));
  shown(kCloud, {MapEntity::of_room(1), MapEntity::of_room(2)});
  EXPECT_TRUE(shows("Secrecy"));
  shoot("multiple");

  shown(kCloud);
  EXPECT_TRUE(shows("This map:"));
  EXPECT_TRUE(shows("keeper"));
  shoot("area");

  auto doc = mapper::area_doc(4, {mapper::room(1, "Theirs")});
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
  doc.area.owner_nickname = "Bo";
  backend->put_area(doc);
  load();
  shown(mapper::area_id(4), {MapEntity::of_room(1)});
  EXPECT_TRUE(shows("Shared by Bo — view only."));
  EXPECT_EQ(find("title"), nullptr);
  shoot("view-only");
}

TEST_F(InspectorPaneTest, TheSwatchFollowsTheOpenPicker) {
  shown(kArea, {MapEntity::of_room(1)});
  EXPECT_EQ(find<view_kit::ColorPickerView>("color-picker"), nullptr);
  send(msg::TogglePicker{color_field::Exit{1}});
  pane->show_model(*model);
  EXPECT_NE(find<view_kit::ColorPickerView>("color-picker"), nullptr);
  send(msg::TogglePicker{color_field::Exit{1}});
  pane->show_model(*model);
  EXPECT_EQ(find<view_kit::ColorPickerView>("color-picker"), nullptr);
}

TEST_F(InspectorModel, TheViewOnlySummaryDescribesTheSelection) {
  auto doc = mapper::area_doc(4, {mapper::room(1, "Theirs"), mapper::room(2, "")});
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
  doc.rooms[0].exits = {commands::exit_to(uuid_of(51), map::ExitDirection::North, kArea, 12),
                        commands::exit_to(uuid_of(52), map::ExitDirection::South, mapper::area_id(4), 2),
                        commands::exit_to(uuid_of(53), map::ExitDirection::Up, std::nullopt, std::nullopt)};
  doc.rooms[0].exits[2].to_unknown = true;
  doc.rooms[0].exits.push_back(commands::exit_to(uuid_of(54), map::ExitDirection::Down, std::nullopt, std::nullopt));
  doc.rooms[1].x = 3.26F;
  doc.rooms[1].y = -1.0F;
  map::Shape shape;
  shape.id = uuid_of(61);
  shape.width = 40.4F;
  shape.height = 19.6F;
  shape.x = 3.26F;
  shape.y = -1.0F;
  doc.shapes = {shape};
  backend->put_area(doc);
  load();
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const SummaryLine& l : view_only_summary(*model)) out.push_back(l.rule ? "—" : l.text);
    return out;
  };
  show(mapper::area_id(4), {MapEntity::of_room(1)});
  EXPECT_EQ(texts(), (std::vector<std::string>{"Shared by a friend — view only.", "—", "Room #1", "Theirs",
                                               "Level 0 · (0.0, 0.0)", "Exits", "North → Area 1, room 12",
                                               "South → room 2", "Up → Unknown map", "Down → nowhere"}));
  show(mapper::area_id(4), {MapEntity::of_room(2)});
  model->hovered_room = map::RoomKey{mapper::area_id(4), 2};
  EXPECT_EQ(texts(), (std::vector<std::string>{"Shared by a friend — view only.", "—", "Room #2",
                                               "Level 0 · (3.3, -1.0)", "Room #2", "", ""}));
  model->hovered_room.reset();
  show(mapper::area_id(4), {MapEntity::of_shape(uuid_of(61))});
  EXPECT_EQ(texts().back(), "40×20 at (3.3, -1.0)");
  show(mapper::area_id(4), {MapEntity::of_room(1), MapEntity::of_room(2)});
  EXPECT_EQ(texts().back(), "2 entities selected");
}


// A wheel turn over `w` as the window system delivers it: spontaneous, so
// that Qt hands it on to the parents while they ignore it (notify directly,
// as QTest sends keys: sendEvent would take the mark off).
void wheel_over(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&wheel);
  (void)qApp->notify(w, &wheel);
}

// The wheel over any control of the inspector scrolls the pane and changes
// nothing: no pick list moves, nothing reaches the map or the history.
TEST_F(InspectorPaneTest, TheWheelOverAnyControlLeavesTheMapAsItWas) {
  pane->resize(320, 300);  // short enough to scroll
  const struct {
    const char* what;
    AreaId area;
    std::vector<MapEntity> selected;
  } kinds[] = {
      {"room with exits", kArea, {MapEntity::of_room(1)}},
      {"label", kArea, {MapEntity::of_label(uuid_of(21))}},
      {"shape", kArea, {MapEntity::of_shape(uuid_of(31))}},
      {"area", kCloud, {}},
      {"several", kArea, {MapEntity::of_room(1), MapEntity::of_room(2)}},
  };
  for (const auto& kind : kinds) {
    shown(kind.area, kind.selected);
    const std::int64_t rev = area(kind.area)->rev();
    std::vector<std::pair<QComboBox*, int>> lists;
    for (QComboBox* c : pane->findChildren<QComboBox*>()) {
      if (c->isVisibleTo(pane.get())) lists.emplace_back(c, c->currentIndex());
    }
    int controls = 0;
    for (QWidget* w : pane->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(pane.get()) || (qobject_cast<QComboBox*>(w) == nullptr && qobject_cast<QLineEdit*>(w) == nullptr &&
                                           qobject_cast<QAbstractButton*>(w) == nullptr &&
                                           qobject_cast<QPlainTextEdit*>(w) == nullptr)) {
        continue;
      }
      ++controls;
      pane->findChild<QScrollArea*>()->ensureWidgetVisible(w);
      for (const int delta : {120, -120, -360}) wheel_over(w, delta);
    }
    QApplication::processEvents();
    EXPECT_GT(controls, 0) << kind.what;
    EXPECT_EQ(area(kind.area)->rev(), rev) << kind.what;
    EXPECT_EQ(undo_entries(), 0u) << kind.what;
    for (const auto& [list, index] : lists) EXPECT_EQ(list->currentIndex(), index) << kind.what;
  }
  // The pane itself took the wheel that the pick list left.
  shown(kArea, {MapEntity::of_room(1)});
  auto* scroll = pane->findChild<QScrollArea*>();
  QComboBox* direction = find<QComboBox>("exit-direction");
  ASSERT_NE(direction, nullptr);
  scroll->ensureWidgetVisible(direction);
  const int before = scroll->verticalScrollBar()->value();
  ASSERT_GT(before, 0);
  wheel_over(direction, 120);
  EXPECT_LT(scroll->verticalScrollBar()->value(), before);
}

// After a rebuild of the pane the focus is where the user was, or on the
// input of the row just added; never on another field with its text
// selected, where the next key would replace it.
TEST_F(InspectorPaneTest, AfterARebuildTheFocusStaysWhereTheUserWas) {
  pane->activateWindow();
  const auto focused_name = [] {
    QWidget* f = QApplication::focusWidget();
    return f != nullptr ? f->objectName().toStdString() : std::string("(none)");
  };
  struct Row {
    const char* what;
    std::function<void()> act;
    std::string focused;
  } rows[] = {
      {"a tag added with Enter",
       [&] {
         find("new-tag")->setFocus();
         QTest::keyClicks(find("new-tag"), "DARK");
         QTest::keyClick(find("new-tag"), Qt::Key_Return);
       },
       "new-tag"},
      {"a tag added with the button",
       [&] {
         QTest::keyClicks(find("new-tag"), "WET");
         QTest::mouseClick(find<QPushButton>("add-tag"), Qt::LeftButton);
       },
       "new-tag"},
      {"a property added with the button",
       [&] {
         QTest::keyClicks(find("new-property-name"), "owner");
         QTest::mouseClick(find<QPushButton>("add-property"), Qt::LeftButton);
       },
       "new-property-name"},
      {"an exit added", [&] { QTest::mouseClick(find<QPushButton>("add-exit"), Qt::LeftButton); }, "exit-direction"},
  };
  shown(kArea, {MapEntity::of_room(1)});
  for (Row& row : rows) {
    row.act();
    QApplication::processEvents();
    EXPECT_EQ(focused_name(), row.focused) << row.what;
    EXPECT_FALSE(find("title")->hasFocus()) << row.what;
    EXPECT_FALSE(find("title")->hasSelectedText()) << row.what;
  }
  // The next key typed goes where the focus is, and the title keeps its text.
  QTest::keyClicks(find("new-tag"), "Q");
  EXPECT_EQ(room_of(kArea, 1)->title, "Gate");
  EXPECT_EQ(std::vector<std::string>(room_of(kArea, 1)->tags.begin(), room_of(kArea, 1)->tags.end()),
            (std::vector<std::string>{"DARK", "INN", "SAFE", "WET"}));
  EXPECT_EQ(find("new-tag")->text(), "Q");
}

// The room under the pointer shows below the area's fields without a
// rebuild: typing in an area property goes on through a hover.
TEST_F(InspectorPaneTest, AHoverNeverRebuildsThePane) {
  pane->activateWindow();
  shown(kCloud);
  QLineEdit* name = find("new-property-name");
  name->setFocus();
  QTest::keyClicks(name, "own");
  for (const std::optional<map::RoomNumber> over : {std::optional<map::RoomNumber>(2), std::optional<map::RoomNumber>(1),
                                                    std::optional<map::RoomNumber>()}) {
    std::optional<map_widget::RoomRef> room;
    if (over) room = map_widget::RoomRef{kCloud, *over};
    send(message::Editor{map_widget::map_editor::message::Hovered{room}});
    pane->show_model(*model);
    EXPECT_EQ(find("new-property-name"), name);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(shows("Room #2"), over == 2u);
    EXPECT_EQ(shows("Vault"), over == 1u);
    if (over == 1u) shoot("area-hovered");
  }
  QTest::keyClicks(name, "er");
  EXPECT_EQ(name->text(), "owner");
  EXPECT_EQ(model->inspector.new_area_property_name, "owner");
}

// Every way the selection goes refills the inspector: the area's fields
// come back when a key clears a room's selection.
TEST_F(InspectorPaneTest, AKeyThatClearsTheSelectionShowsTheAreaAgain) {
  const struct {
    const char* what;
    EditorHotkey key;
  } rows[] = {{"Escape", hotkey::Escape{}}, {"PageUp", hotkey::LevelUp{}}, {"PageDown", hotkey::LevelDown{}}};
  for (const auto& row : rows) {
    shown(kCloud, {MapEntity::of_room(1)});
    EXPECT_TRUE(model->inspector.area_properties.empty()) << row.what;
    send(message::Hotkey{7, row.key});
    pane->show_model(*model);
    EXPECT_TRUE(model->editor.selection.empty()) << row.what;
    ASSERT_EQ(model->inspector.area_properties.size(), 1u) << row.what;
    EXPECT_EQ(model->inspector.area_properties[0].name, "keeper") << row.what;
    EXPECT_TRUE(shows("keeper")) << row.what;
  }
}

// A refused secret mark's reason stays with the room it was about.
TEST_F(InspectorPaneTest, ARefusedMarksReasonStaysWithItsRoom) {
  route->answer = cloud::api::CloudError::PermissionDenied{"not cleared for secrets"};
  shown(kCloud, {MapEntity::of_room(2)});
  send(msg::RoomSecretToggled{{true}});
  pane->show_model(*model);
  ASSERT_TRUE(model->inspector.secret_error.has_value());
  EXPECT_NE(find<QLabel>("secrecy-status"), nullptr);
  for (const auto& selected : {std::vector<MapEntity>{MapEntity::of_room(1)}, std::vector<MapEntity>{}}) {
    shown(kCloud, selected);
    EXPECT_FALSE(model->inspector.secret_error.has_value());
    EXPECT_EQ(find<QLabel>("secrecy-status"), nullptr);
  }
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
