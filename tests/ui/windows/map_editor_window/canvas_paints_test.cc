// What the map editor's canvas paints while the user types in the
// inspector: an edit of what the map does not draw (a room's title, its
// description, a property) leaves the canvas unpainted and its picture as
// it was; one the map draws (a colour, a place) paints it anew.

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "map_widget/map_editor_canvas.h"
#include "support/widget_probes.h"
#include "ui/windows/map_editor_window/window_view_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using map_widget::MapEntity;

using test::PaintCount;

class CanvasPaints : public WindowViewFixture {
 protected:
  void SetUp() override {
    WindowViewFixture::SetUp();
    send(message::SelectArea{kArea});
    view->sync();
    // Room 1 apart from the others, which share its place: its colour
    // shows.
    model->editor.select(MapEntity::of_room(1));
    send(message::Hotkey{kWindow, hotkey::Move{2, 0}});
    view->sync();
    QApplication::processEvents();
  }

  QImage picture() const { return view->canvas()->grab().toImage(); }

  // The shown input of that name, focused with its text selected.
  QWidget* focused_input(const char* name) const {
    for (QWidget* w : view->findChildren<QWidget*>(QString::fromUtf8(name))) {
      if (!w->isVisibleTo(view.get())) continue;
      if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setFocus();
        line->selectAll();
        return line;
      }
      if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
        text->setFocus();
        text->selectAll();
        return text;
      }
    }
    return nullptr;
  }
};

TEST_F(CanvasPaints, OnlyAnEditTheMapDrawsPaintsTheCanvas) {
  struct Typed {
    const char* input;
    const char* text;
    bool drawn;
    const char* why;
  };
  const Typed cases[] = {
      {"title", "Market Square", false, "a room's title is not drawn"},
      {"description", "A wide square.", false, "nor its description"},
      {"property-value", "smoky", false, "nor its properties"},
      {"color", "red", true, "its colour fills its square"},
      {"x", "5", true, "its place moves it"},
  };
  PaintCount count(view->canvas());
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.why);
    send(message::Editor{map_widget::map_editor::message::Select{MapEntity::of_room(1)}});
    view->sync();
    QApplication::processEvents();
    const QImage before = picture();
    QWidget* input = focused_input(c.input);
    ASSERT_NE(input, nullptr) << c.input;
    count.paints = 0;
    for (const char* key = c.text; *key != '\0'; ++key) {
      QTest::keyClick(input, *key);
      QApplication::processEvents();
    }
    const int paints = count.paints;
    EXPECT_EQ(paints > 0, c.drawn) << paints << " paints for " << c.input;
    // The canvas as it would be painted now: unpainted, it showed this.
    EXPECT_EQ(picture() == before, !c.drawn);
  }
  EXPECT_EQ(area(kArea)->get_room(1)->title, "Market Square");
  EXPECT_EQ(area(kArea)->get_room(1)->x, 5);
}

TEST_F(CanvasPaints, TheWindowsTickPaintsNothing) {
  PaintCount count(view->canvas());
  for (int i = 0; i < 3; ++i) {
    send(message::Tick{});
    view->sync();
    QApplication::processEvents();
  }
  EXPECT_EQ(count.paints, 0);
  // A new selection is drawn.
  send(message::Editor{map_widget::map_editor::message::Select{MapEntity::of_room(5)}});
  view->sync();
  QApplication::processEvents();
  EXPECT_GT(count.paints, 0);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
