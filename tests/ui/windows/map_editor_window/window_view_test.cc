// The map editor window's view over a real mapper, driven as the user
// drives it: the parts in their order, the panes' limits, the dialog that
// takes every press, typing that keeps its focus, the tools and the list's
// modes. With KORVEL_SHOTS set to a folder, each step is also saved there
// as a picture at the window's opening and smallest sizes.

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "cloud/backends/unavailable_maps.h"
#include "map_widget/map_editor_canvas.h"
#include "ui/app/fonts.h"
#include "ui/windows/map_editor_window/inspector/pane.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_view_fixture.h"
#include "ui/windows/map_editor_window/window_shots.h"

namespace korvel::ui::map_editor_window {
namespace {

class WindowView : public WindowViewFixture {
 protected:
  // The shown widget of that name: a replaced one lingers hidden until
  // its deferred deletion.
  template <class W>
  W* find(const char* name) const {
    for (W* w : view->findChildren<W*>(QString::fromUtf8(name))) {
      if (w->isVisibleTo(view.get())) return w;
    }
    return nullptr;
  }
  bool focused(QWidget* w) const { return view->window()->focusWidget() == w; }
  void shot(const std::string& name) { save_shots(*view, name); }
};

TEST_F(WindowView, OpensWithTheListTheCanvasAndTheInspectorSideBySide) {
  send(message::SelectArea{kArea});
  view->sync();
  QApplication::processEvents();
  QSplitter* panes = view->panes();
  ASSERT_EQ(panes->count(), 3);
  const QList<int> sizes = panes->sizes();
  // 18 % for the list, 72 % of the rest for the canvas.
  const int total = sizes[0] + sizes[1] + sizes[2];
  EXPECT_NEAR(static_cast<double>(sizes[0]) / total, 0.18, 0.02);
  // The inspector keeps the width its controls need.
  EXPECT_NEAR(static_cast<double>(sizes[1]) / (sizes[1] + sizes[2]), 0.72, 0.05);
  EXPECT_GE(sizes[2], inspector::kPaneMinimumWidth) << "the shares alone would leave the inspector's rows cut off";
  for (int i = 0; i < 3; ++i) EXPECT_GE(panes->widget(i)->minimumWidth(), view::kPaneMinimum);
  ASSERT_NE(find<QPushButton>("open-area-row"), nullptr);
  // Signed out, not dismissed: the banner under the toolbar; "×" hides it.
  QPushButton* dismiss = find<QPushButton>("banner-dismiss");
  ASSERT_NE(dismiss, nullptr);
  shot("01-opened");
  dismiss->click();
  QApplication::processEvents();
  EXPECT_TRUE(model->banner_dismissed);
  EXPECT_EQ(find<QPushButton>("banner-dismiss"), nullptr);
}

TEST_F(WindowView, ADialogTakesEveryPressAndKeepsTheCursorWhileTyped) {
  view->sync();
  send(message::OpenNewArea{});
  view->sync();
  QApplication::processEvents();
  auto* input = find<QLineEdit>("new-area-name");
  ASSERT_NE(input, nullptr);
  input->setFocus();
  QTest::keyClicks(input, "Harb");
  input->setCursorPosition(2);
  QTest::keyClicks(input, "X");
  QApplication::processEvents();
  EXPECT_EQ(std::get<modal::NewArea>(*model->modal).name, "HaXrb");
  EXPECT_EQ(find<QLineEdit>("new-area-name"), input) << "typing rebuilt the dialog";
  EXPECT_TRUE(focused(input));
  EXPECT_EQ(input->cursorPosition(), 3);
  shot("02-new-area");

  // A press on the card is the dialog's; one beside it closes it.
  QWidget* card = find<QWidget>("dialog-card");
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, card->height() - 5));
  EXPECT_TRUE(model->modal);
  QWidget* backdrop = find<QWidget>("map-editor-dialog");
  ASSERT_NE(backdrop, nullptr);
  QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(model->modal);
  // Nothing below a dialog reacted to the press.
  EXPECT_FALSE(model->editor.area);
}

TEST_F(WindowView, ARoomSelectedAndMovedOnTheCanvasCanBeUndoneAndRedone) {
  send(message::SelectArea{kArea});
  view->sync();
  QApplication::processEvents();
  auto* canvas = view->canvas();
  ASSERT_NE(canvas, nullptr);
  model->editor.select(map_widget::MapEntity::of_room(1));
  send(message::Hotkey{kWindow, hotkey::Move{2, 0}});
  view->sync();
  auto* undo = find<QPushButton>("undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_TRUE(undo->isEnabled());
  shot("03-moved");
  undo->click();
  QApplication::processEvents();
  EXPECT_EQ(area(kArea)->get_room(1)->x, 0);
  auto* redo = find<QPushButton>("redo");
  ASSERT_NE(redo, nullptr);
  EXPECT_TRUE(redo->isEnabled());
  redo->click();
  QApplication::processEvents();
  EXPECT_EQ(area(kArea)->get_room(1)->x, 2);
}

TEST_F(WindowView, TheListsThreeModesAndItsFolders) {
  const map::AtlasId town{mapper::uuid_of(201)};
  model->atlases = {map::AtlasListItem{town, "Town", {}, 0, true, true, std::nullopt}};
  named(3, "Market", town);
  shared(4, "Keep", {.is_owner = false, .can_edit = true}, "Zed");
  send(message::SelectArea{kArea});
  view->sync();
  shot("04-this-server");
  send(message::ToggleCollapsed{GroupKey::unassigned()});
  view->sync();
  shot("05-unassigned-open");
  send(message::SetShowAllAtlases{true});
  view->sync();
  shot("06-all-atlases");
  open(std::nullopt);
  model->atlases = {map::AtlasListItem{town, "Town", {}, 1, true, true, std::nullopt}};
  send(message::SelectArea{kArea});
  view = std::make_unique<view::MapEditorView>(std::shared_ptr<Model>(&*model, [](Model*) {}),
                                               [this](Message m) {
                                                 (void)send(std::move(m));
                                                 view->sync();
                                               });
  view->resize(1024, 768);
  view->show();
  QApplication::processEvents();
  shot("07-no-server");
  send(message::StartAtlasRename{town});
  view->sync();
  auto* rename = find<QLineEdit>("folder-rename");
  ASSERT_NE(rename, nullptr);
  EXPECT_TRUE(focused(rename));
  shot("08-folder-rename");
  send(message::OpenServerScopes{ScopeTarget{kArea}});
  view->sync();
  shot("09-servers");
}

// At the window's smallest size the list is at its narrowest: a long name
// beside its badges is cut with "…" and told whole in its tooltip, and no
// name runs past its room.
TEST_F(WindowView, ANameTooLongForItsRowIsCutAndToldWhole) {
  const std::string whole = "The Long Road Through The Eastern Marshes";
  named(4, whole);
  named(5, "Inn");
  send(message::ToggleAreaActive{mapper::area_id(4)});
  send(message::SelectArea{kArea});
  view->resize(600, 400);
  view->sync();
  QApplication::processEvents();
  QLabel* cut = nullptr;
  QLabel* kept = nullptr;
  for (QLabel* l : view->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(view.get())) continue;
    if (l->text().startsWith(QStringLiteral("The Long"))) cut = l;
    if (l->text() == QStringLiteral("Inn")) kept = l;
  }
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(kept, nullptr);
  for (QLabel* l : {cut, kept}) {
    SCOPED_TRACE(l->text().toStdString());
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width());
  }
  EXPECT_TRUE(cut->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(cut->toolTip().toStdString(), whole);
  EXPECT_TRUE(kept->toolTip().isEmpty());
  // Wide enough again, the whole name shows.
  view->resize(3000, 768);
  QApplication::processEvents();
  EXPECT_EQ(cut->text().toStdString(), whole);
  EXPECT_TRUE(cut->toolTip().isEmpty());
}

// An own cloud map fills the toolbar with every control. At the window's
// smallest size none is pressed over another or below its least width (a
// text button's is its text's): the strip scrolls sideways instead; at the
// opening size it fits unscrolled.
TEST_F(WindowView, TheFullToolbarKeepsEveryControlWholeAtTheSmallestSize) {
  shared(3, "Keep", {.is_owner = true, .can_edit = true, .can_reshare = true, .can_copy = true, .can_admin = true});
  send(message::SelectArea{mapper::area_id(3)});
  send(message::ToggleAreaActive{mapper::area_id(3)});
  view->sync();
  QWidget* bar = view->findChild<QWidget*>(QStringLiteral("map-editor-toolbar"));
  ASSERT_NE(bar, nullptr);
  // The window's own least size, as its host sets it, holds over the
  // layout's.
  view->setMinimumSize(600, 400);
  struct Size {
    QSize window;
    bool scrolls;
  };
  for (const Size& size : {Size{QSize(600, 400), true}, Size{QSize(1024, 768), false}}) {
    SCOPED_TRACE(size.window.width());
    view->resize(size.window);
    QApplication::processEvents();
    ASSERT_EQ(view->width(), size.window.width());
    std::vector<QRect> placed;
    for (QPushButton* b : bar->findChildren<QPushButton*>()) {
      if (!b->isVisibleTo(view.get())) continue;
      SCOPED_TRACE(b->toolTip().toStdString());
      const int least = b->minimumWidth() > 0 ? b->minimumWidth() : b->minimumSizeHint().width();
      EXPECT_GE(b->width(), least);
      const QRect at(b->mapTo(bar, QPoint(0, 0)), b->size());
      for (const QRect& other : placed) EXPECT_FALSE(at.intersects(other));
      placed.push_back(at);
    }
    EXPECT_GE(placed.size(), 10u);
    auto* scroll = bar->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), size.scrolls);
  }
}


// Every control of the toolbar tells its name and, where it has one, its
// key, through the tooltip Qt shows over it (a disabled tool too).
TEST_F(WindowView, EveryToolbarControlTellsItsNameAndKey) {
  view->sync();
  QWidget* bar = view->findChild<QWidget*>(QStringLiteral("map-editor-toolbar"));
  ASSERT_NE(bar, nullptr);
  std::vector<std::string> tips;
  for (QPushButton* b : bar->findChildren<QPushButton*>()) {
    if (!b->isVisibleTo(view.get())) continue;
    // What Qt asks for when the pointer rests over the button's middle,
    // where its glyph lies.
    QWidget* under = b->childAt(b->width() / 2, b->height() / 2);
    QWidget* asked = under != nullptr ? under : b;
    QHelpEvent help(QEvent::ToolTip, asked->rect().center(), asked->mapToGlobal(asked->rect().center()));
    QToolTip::hideText();
    QApplication::sendEvent(asked, &help);
    tips.push_back(QToolTip::text().toStdString());
  }
  const std::vector<std::string> expected{"Select (S)", "Add room (R)", "Add label (L)", "Add shape (B)",
                                          "Level down (PageDown)", "Level up (PageUp)", "Sync with the cloud now",
                                          "Undo (Ctrl+Z)", "Redo (Ctrl+Shift+Z or Ctrl+Y)"};
  EXPECT_EQ(tips, expected);
  // The keys do what the tips say, for a map the user may edit.
  send(message::SelectArea{kArea});
  for (const auto& [letter, tool] : {std::pair{"r", map_widget::EditorTool::AddRoom},
                                     std::pair{"l", map_widget::EditorTool::AddLabel},
                                     std::pair{"b", map_widget::EditorTool::AddShape},
                                     std::pair{"s", map_widget::EditorTool::Select}}) {
    const auto key = editor_hotkey(KeyPress{std::string(letter)});
    ASSERT_TRUE(key) << letter;
    send(message::Hotkey{kWindow, *key});
    EXPECT_EQ(model->editor.tool, tool) << letter;
  }
  EXPECT_FALSE(editor_hotkey(KeyPress{std::string("r"), false, true})) << "Shift+R is no tool key";
}

// An empty canvas says what to do, and a window without a map what it is
// for and how to get one.
TEST_F(WindowView, WithoutAMapTheWindowSaysHowToGetOne) {
  view->sync();
  QApplication::processEvents();
  QLabel* hint = view->findChild<QLabel*>(QStringLiteral("no-area-hint"));
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisibleTo(view.get()));
  EXPECT_EQ(hint->text().toStdString(), view::kNoAreaText);
  shot("no-area");
  send(message::SelectArea{kArea});
  view->sync();
  EXPECT_FALSE(hint->isVisibleTo(view.get()));

  std::unique_ptr<QWidget> none(view::no_map_view());
  none->resize(1024, 768);
  none->show();
  QApplication::processEvents();
  std::vector<std::string> texts;
  for (QLabel* l : none->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{view::kNoMapTitle, view::kNoMapText}));
  save_shots(*none, "no-map");
}

// A map whose cloud maps are off says why in the notice row, whole at the
// smallest size, with no sign-in banner, which would not bring them back.
TEST_F(WindowView, WithCloudMapsOffTheWindowSaysWhyInsteadOfOfferingASignIn) {
  model->notices.push_back(std::string(backends::kCloudMapsOffUnreadableSettings));
  model->banner_dismissed = true;
  send(message::SelectArea{kArea});
  view->sync();
  QApplication::processEvents();
  EXPECT_EQ(find<QPushButton>("banner-sign-in"), nullptr);
  const auto notice = [&]() -> QLabel* {
    for (QLabel* l : view->findChildren<QLabel*>()) {
      if (l->isVisibleTo(view.get()) && l->text().toStdString() == backends::kCloudMapsOffUnreadableSettings) return l;
    }
    return nullptr;
  };
  ASSERT_NE(notice(), nullptr);
  shot("cloud-maps-off");
  view->resize(600, 400);
  QApplication::processEvents();
  ASSERT_NE(notice(), nullptr);
  EXPECT_LE(notice()->mapTo(view.get(), notice()->rect().topRight()).x(), view->width()) << "cut off on the right";
  EXPECT_GE(notice()->height(), notice()->heightForWidth(notice()->width())) << "its lines are cut";
}

// Each key typed is stored: the toolbar's status says so and then that all
// is stored, and the first makes Undo pressable, while the rest of the
// strip stays as it was, not built again for parts that change with a key.
TEST_F(WindowView, TheSyncStatusAndUndoFollowEachStoredKeyAloneInTheToolbar) {
  send(message::SelectArea{kArea});
  send(message::Editor{map_widget::map_editor::message::Select{map_widget::MapEntity::of_room(1)}});
  view->sync();
  QApplication::processEvents();
  const QPointer<QLabel> level = find<QLabel>("level");
  ASSERT_FALSE(level.isNull());
  EXPECT_FALSE(find<QPushButton>("undo")->isEnabled());
  auto* title = find<QLineEdit>("title");
  ASSERT_NE(title, nullptr);
  title->setFocus();
  QTest::keyClick(title, 'A');
  EXPECT_EQ(find<QLabel>("level"), level.data()) << "the strip was built again for Undo";
  ASSERT_TRUE(drained());
  send(message::Tick{});
  view->sync();
  const auto status = [&] {
    QStringList texts;
    for (QLabel* l : find<QWidget>("sync-status")->findChildren<QLabel*>()) texts << l->text();
    return texts.join(QLatin1Char(' ')).toStdString();
  };
  EXPECT_NE(status().find("Sync"), std::string::npos) << status();
  const QPointer<QPushButton> undo = find<QPushButton>("undo");
  ASSERT_FALSE(undo.isNull());
  EXPECT_TRUE(undo->isEnabled());

  // The next key's edit still on its way when the view follows it, as in
  // the application, where the view follows each update at once.
  backend->hold("update_room");
  (void)update(*model, message::Inspector{inspector::msg::TitleChanged{{"GateAB"}}});
  view->sync();
  EXPECT_NE(status().find("syncing 1"), std::string::npos) << status();
  EXPECT_EQ(find<QPushButton>("undo"), undo.data()) << "the strip was built again for its status";
  backend->release("update_room");
  ASSERT_TRUE(drained());
  send(message::Tick{});
  view->sync();
  EXPECT_NE(status().find("Sync"), std::string::npos) << status();
  EXPECT_EQ(find<QPushButton>("undo"), undo.data()) << "the strip was built again for its status";
  EXPECT_EQ(find<QLabel>("level"), level.data());
  EXPECT_TRUE(focused(title));
  EXPECT_EQ(area(kArea)->get_room(1)->title, "GateAB");
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
