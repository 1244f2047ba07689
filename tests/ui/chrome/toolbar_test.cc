/*
 * Checks the window chrome in two ways: placement arithmetic run over a table of cases, and real
 * widgets that are built, clicked with synthetic mouse events and asked what they reported. The
 * widgets tell of presses through a callback, so an interactive test passes a lambda that appends
 * to a local vector and then compares the vector. Qt needs its application object before a widget
 * or pixmap exists, so the tests that make them begin with test::qt_app(), while the placement
 * table runs without it.
 */
#include "ui/chrome/toolbar.h"

#include <QApplication>
#include <QLayout>
#include <QSvgRenderer>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/chrome/resize_grips.h"
#include "ui/chrome/wrap_row.h"
#include "ui/qt_app.h"

namespace korvel::ui::chrome {
namespace {

using toolbar::Message;

// In the first case two children take 40 + 10 + 40 = 90 of 100; a third would need 140, so it
// starts a new line at y 10, and the size is the widest line by both heights. A child wider than
// the row stays where it is and the reported width is held to 100. In the line heights case the
// second line starts below the taller child, at 30 + 6 = 36.
TEST(WrapRowTest, PlacesChildrenAndWrapsWhenTheNextWouldOverflow) {
  struct Case {
    const char* name;
    std::vector<QSizeF> sizes;
    qreal width;
    qreal spacing;
    qreal line_spacing;
    std::vector<QPointF> positions;
    QSizeF size;
  } cases[] = {
      {"three of 40 in 100", {{40, 10}, {40, 10}, {40, 10}}, 100, 10, 0, {{0, 0}, {50, 0}, {0, 10}}, {90, 20}},
      {"one too wide stays", {{150, 10}}, 100, 10, 6, {{0, 0}}, {100, 10}},
      {"line heights", {{30, 20}, {30, 30}, {90, 10}}, 100, 6, 6, {{0, 0}, {36, 0}, {0, 36}}, {90, 46}},
      {"exact fit", {{45, 5}, {45, 5}}, 100, 10, 0, {{0, 0}, {55, 0}}, {100, 5}},
      {"empty", {}, 100, 10, 6, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    const WrapPlacement placement = place_wrap_row(c.sizes, c.width, c.spacing, c.line_spacing);
    EXPECT_EQ(placement.positions, c.positions) << c.name;
    EXPECT_EQ(placement.size, c.size) << c.name;
  }
}

TEST(WrapRowTest, LaysOutRealWidgets) {
  test::qt_app();
  WrapRow row(10, 6);
  std::vector<QWidget*> children;
  for (int i = 0; i < 3; ++i) {
    auto* child = new QWidget;
    child->setFixedSize(40, 20);
    row.add(child);
    children.push_back(child);
  }
  // The row gets exactly the height its layout asks for at this width. No event loop runs here, so
  // activate() makes the layout place the children before their positions are read.
  row.resize(100, row.layout()->heightForWidth(100));
  row.layout()->activate();
  EXPECT_EQ(children[1]->pos(), QPoint(50, 0));
  // The third child wraps to y 20 + 6 = 26, which makes the height 26 + 20 = 46. The size hint
  // describes one unwrapped line instead: 3 * 40 + 2 * 10 = 140.
  EXPECT_EQ(children[2]->pos(), QPoint(0, 26));
  EXPECT_EQ(row.layout()->heightForWidth(100), 46);
  EXPECT_EQ(row.layout()->sizeHint(), QSize(140, 20));
}

// The chrome's classes carry no meta-object of their own, so findChildren
// cannot tell them apart; dynamic_cast can.
template <class T>
std::vector<T*> buttons(QWidget* w) {
  std::vector<T*> found;
  // The search covers the whole tree below w but not w itself. Callers rely on the order of the
  // result, for example when they take front() as the menu button.
  for (auto* b : w->findChildren<QAbstractButton*>()) {
    if (auto* t = dynamic_cast<T*>(b)) found.push_back(t);
  }
  return found;
}

std::vector<std::string> icon_names(QWidget* w) {
  std::vector<std::string> names;
  for (auto* b : buttons<toolbar::IconButton>(w)) names.emplace_back(b->icon_kind().name);
  return names;
}

TEST(ToolbarTest, WindowControlsShowRestoreOnlyWhenMaximised) {
  test::qt_app();
  for (bool maximized : {false, true}) {
    std::vector<Message> messages;
    // The callback refers to messages, which is declared first and so outlives the controls.
    std::unique_ptr<QWidget> controls(toolbar::window_controls(maximized, [&](Message m) { messages.push_back(m); }));
    const auto names = icon_names(controls.get());
    EXPECT_EQ(names, (std::vector<std::string>{"minus", maximized ? "square-2-stack" : "stop", "x-mark"}));
    // The middle button must send MaximizePressed in both states; only its icon changes.
    for (auto* b : buttons<toolbar::IconButton>(controls.get())) QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(messages,
              (std::vector<Message>{Message::MinimizePressed, Message::MaximizePressed, Message::ClosePressed}));
  }
}

TEST(ToolbarTest, DragAreaPressesDragAndDoubleClickMaximises) {
  test::qt_app();
  std::vector<Message> messages;
  toolbar::DragArea area([&](Message m) { messages.push_back(m); });
  // QTest clicks the centre of a widget when no position is given, so the area needs a real size
  // first.
  area.resize(200, 30);
  QTest::mouseClick(&area, Qt::LeftButton);
  EXPECT_EQ(messages, (std::vector<Message>{Message::DragPressed}));
  messages.clear();
  QTest::mouseDClick(&area, Qt::LeftButton);
  EXPECT_EQ(messages, (std::vector<Message>{Message::MaximizePressed}));
}

TEST(ToolbarTest, TitleBarShowsTextButtonsOnlyWhileTheMenuIsOpen) {
  test::qt_app();
  // The first flag decides whether there are text buttons at all. The second adds Automations and
  // Map Editor between Connect and Settings, and has no effect while the first is false.
  struct Case {
    toolbar::TitleBarState state;
    std::vector<QString> labels;
  } cases[] = {
      {{false, true, false}, {}},
      {{true, false, false}, {"Connect", "Settings"}},
      {{true, true, false}, {"Connect", "Automations", "Map Editor", "Settings"}},
  };
  for (const auto& c : cases) {
    std::vector<Message> messages;
    std::unique_ptr<QWidget> bar(toolbar::title_bar(c.state, [&](Message m) { messages.push_back(m); }));
    std::vector<QString> labels;
    for (auto* b : buttons<toolbar::TextButton>(bar.get())) labels.push_back(b->text());
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(icon_names(bar.get()).front(), "bars-3");
    QTest::mouseClick(buttons<toolbar::IconButton>(bar.get()).front(), Qt::LeftButton);
    EXPECT_EQ(messages, (std::vector<Message>{Message::MenuPressed}));
  }
  // The message enumeration is one byte with a fixed order.
  static_assert(sizeof(Message) == 1);
  EXPECT_EQ(static_cast<int>(Message::ClosePressed), 8);
}

TEST(ToolbarTest, IconsRenderInTheFixedGrey) {
  test::qt_app();
  const QImage image = hero_icons::render(hero_icons::STOP, QSize(16, 16), QColor(92, 92, 92)).toImage();
  // The rounded square covers the centre and leaves the corner empty.
  EXPECT_EQ(image.pixelColor(8, 8), QColor(92, 92, 92));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(hero_icons::handle(hero_icons::STOP), hero_icons::handle(hero_icons::STOP));
  for (const auto* icon : {&hero_icons::BARS_3, &hero_icons::MINUS, &hero_icons::SQUARE_2_STACK, &hero_icons::X_MARK,
                           &hero_icons::EYE, &hero_icons::EYE_SLASH}) {
    EXPECT_TRUE(hero_icons::handle(*icon)->isValid()) << icon->name;
  }
}

TEST(ResizeGripsTest, GripsReportTheirDirectionWithMatchingPointers) {
  test::qt_app();
  using window::ResizeEdge;
  std::vector<ResizeEdge> pressed;
  auto record = [&](ResizeEdge d) { pressed.push_back(d); };
  struct Case {
    resize_grips::Grip* grip;
    Qt::CursorShape cursor;
  } cases[] = {
      {resize_grips::corner(ResizeEdge::NorthEast, 16, 6, record), Qt::SizeBDiagCursor},
      {resize_grips::corner(ResizeEdge::SouthWest, 6, 10, record), Qt::SizeBDiagCursor},
      {resize_grips::corner(ResizeEdge::NorthWest, 16, 6, record), Qt::SizeFDiagCursor},
      {resize_grips::corner(ResizeEdge::SouthEast, 6, 10, record), Qt::SizeFDiagCursor},
      {resize_grips::horizontal_edge(ResizeEdge::North, record), Qt::SizeVerCursor},
      {resize_grips::vertical_edge(ResizeEdge::West, record), Qt::SizeHorCursor},
  };
  for (const auto& c : cases) {
    // The table holds raw pointers, so ownership is taken here and the grip is freed at the end of
    // its turn.
    std::unique_ptr<resize_grips::Grip> grip(c.grip);
    EXPECT_EQ(grip->cursor().shape(), c.cursor);
    // Growing the grip to at least 6 by 6 keeps the press at (2, 2) inside it, however thin its
    // size hint is.
    grip->resize(grip->sizeHint().expandedTo(QSize(6, 6)));
    QTest::mousePress(grip.get(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(pressed.back(), grip->direction());
  }
  EXPECT_EQ(pressed.size(), 6U);

  auto* content = new QWidget;
  resize_grips::GripFrame frame(content, record);
  frame.resize(300, 200);
  frame.show();
  // The frame leaves 6 pixels on each side for the grips: 300 - 12 = 288 and 200 - 12 = 188.
  // Maximised, that margin goes.
  EXPECT_EQ(content->geometry(), QRect(6, 6, 288, 188));
  frame.set_maximized(true);
  QApplication::processEvents();
  frame.layout()->activate();
  EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 200));
}

}  // namespace
}  // namespace korvel::ui::chrome
