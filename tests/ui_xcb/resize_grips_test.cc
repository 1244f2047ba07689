// The borderless main window resized by each of its eight grips on a real X
// server without a window manager, where the window follows the pointer by
// itself.

#include <string>
#include <vector>

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/chrome/resize_grips.h"
#include "ui/qt_app.h"
#include "xcb_steps.h"

namespace korvel::ui::app {
namespace {

using chrome::resize_grips::Grip;
using window::ResizeEdge;

using ResizeGripsTest = korvel::test::TempHome;

// Drags each grip by the same distance and compares the window's geometry with the change listed
// for that grip. Every case adds five steps to one list: rest the pointer on the grip, press, drag
// and release, check the result, and wait for the window to be put back. All of them run in a
// single Application on one window, so a case depends on the one before it having restored the
// position and size. A step that returns false is tried again, which is how the test waits for the
// X server.
struct GripCase {
  std::string name;
  ResizeEdge direction;
  // How the window's left, top, width and height change when the grip is
  // dragged 40 px right and 30 px down.
  QRect change;
};

// The eight drags are identical; only the grip differs. A north or west edge that moves changes
// the position and takes the same amount off the size, so the opposite edge stays where it is.
TEST_F(ResizeGripsTest, EachGripMovesOnlyItsOwnEdges) {
  korvel::test::qt_app();
  ASSERT_TRUE(test::on_x11()) << "this program runs under scripts/with_xvfb.sh";
  const QPoint travel(40, 30);
  // For "west", a window at x 200 and 1024 wide goes to x 240 and 984 wide: its right edge stays
  // at 1224. The vertical 30 pixels of the drag must have no effect there.
  const std::vector<GripCase> cases = {
      {"north", ResizeEdge::North, {0, 30, 0, -30}},
      {"south", ResizeEdge::South, {0, 0, 0, 30}},
      {"east", ResizeEdge::East, {0, 0, 40, 0}},
      {"west", ResizeEdge::West, {40, 0, -40, 0}},
      {"north-east", ResizeEdge::NorthEast, {0, 30, 40, -30}},
      {"north-west", ResizeEdge::NorthWest, {40, 30, -40, -30}},
      {"south-east", ResizeEdge::SouthEast, {0, 0, 40, 30}},
      {"south-west", ResizeEdge::SouthWest, {40, 0, -40, 30}},
  };

  Application app(korvel_home());
  // Keeps the last pointer position seen, which the first step of each grip compares with the
  // place it sent the pointer to.
  test::MoveWatch moves;
  QWidget* window = nullptr;
  std::vector<std::string> results;
  std::vector<test::Steps::Step> steps = {
      {"the main window is mapped at its place",
       [&](const Korvel& state) {
         window = app.window_widget(state.main_windows.begin()->first);
         if (window == nullptr || !window->isVisible()) return false;
         // The move may take effect later, so the first grip's step waits until the position is
         // really 200, 150.
         window->move(200, 150);
         return true;
       }},
  };
  // The steps run after this loop has ended, so they capture the loop's own variables by value.
  // The shared pointers let the steps of one grip pass on the widget, the starting geometry and
  // the grip's centre.
  for (const GripCase& c : cases) {
    auto grip = std::make_shared<Grip*>(nullptr);
    auto start = std::make_shared<QRect>();
    auto centre = std::make_shared<QPoint>();
    steps.push_back({c.name + ": the pointer rests on the grip", [&, c, grip, start, centre](const Korvel&) {
                       // Only holds the step back until `start` is filled in; after that the
                       // position has been checked and recorded.
                       if (window->pos() != QPoint(200, 150) && *start == QRect()) return false;
                       // The search and the pointer move are done once. Later turns only wait for
                       // the pointer to arrive.
                       if (*grip == nullptr) {
                         // Grip has no meta-object of its own, so findChildren cannot tell it apart.
                         for (QWidget* w : window->findChildren<QWidget*>()) {
                           auto* g = dynamic_cast<Grip*>(w);
                           if (g != nullptr && g->direction() == c.direction && g->isVisible()) *grip = g;
                         }
                         if (*grip == nullptr) return false;
                         *start = window->geometry();
                         *centre = (*grip)->rect().center();
                         QTest::mouseMove(*grip, *centre);  // no button held: the real pointer moves
                       }
                       // Pressing before the real pointer has arrived would start the drag from
                       // some other place.
                       return moves.last() == (*grip)->mapToGlobal(*centre);
                     }});
    steps.push_back({c.name + ": pressed", [&, grip, centre](const Korvel&) {
                       QTest::mousePress(*grip, Qt::LeftButton, {}, *centre);
                       return true;
                     }});
    steps.push_back({c.name + ": the window follows the pointer", [&, grip, centre, travel](const Korvel&) {
                       // The object with this name exists while a resize is in progress. The
                       // pointer is moved only once it is there, since the press may be acted on a
                       // turn later.
                       if (window->findChild<QObject*>(QStringLiteral("pointer-resize")) == nullptr) return false;
                       QTest::mouseMove(*grip, *centre + travel);
                       QTest::mouseRelease(*grip, Qt::LeftButton, {}, *centre + travel);
                       return true;
                     }});
    steps.push_back({c.name + ": resized", [&, c, start](const Korvel& state) {
                       // For "north-west", starting at 200, 150 with 1024 by 768, this gives 240,
                       // 180 with 984 by 738.
                       const QRect want(start->x() + c.change.x(), start->y() + c.change.y(),
                                        start->width() + c.change.width(), start->height() + c.change.height());
                       // The size in the application's state must agree with the widget as well,
                       // and it may catch up later than the widget does.
                       const auto* tracked = state.window_tracker.get(state.main_windows.begin()->first);
                       if (window->geometry() != want || tracked == nullptr ||
                           tracked->size.width != static_cast<float>(want.width()) ||
                           tracked->size.height != static_cast<float>(want.height())) {
                         return false;
                       }
                       results.push_back(c.name);
                       // Back to where the next grip starts from.
                       window->setGeometry(QRect(QPoint(200, 150), QSize(1024, 768)));
                       return true;
                     }});
    // The old resize object must be gone too; otherwise the next grip would find it and move the
    // pointer before its own resize had begun.
    steps.push_back({c.name + ": put back", [&](const Korvel&) {
                       return window->geometry() == QRect(QPoint(200, 150), QSize(1024, 768)) &&
                              window->findChild<QObject*>(QStringLiteral("pointer-resize")) == nullptr;
                     }});
  }
  test::Steps run(app, std::move(steps));
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.stalled_at(), "none");
  // A name is added only after a grip's geometry matched, so this confirms that the whole list was
  // worked through.
  EXPECT_EQ(results.size(), cases.size());
}

}  // namespace
}  // namespace korvel::ui::app
