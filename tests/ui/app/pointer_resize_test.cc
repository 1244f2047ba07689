// Where a window's edges go while a grip follows the pointer: only the
// grip's own edges move, and never past the window's minimum size.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/app/pointer_resize.h"

namespace korvel::ui::app {

using window::ResizeEdge;
namespace {

TEST(PointerResizeTest, OnlyTheGripsEdgesMoveAndTheMinimumHolds) {
  const QRect start(100, 50, 1024, 768);
  const QSize minimum(640, 400);
  struct Case {
    std::string name;
    ResizeEdge edge;
    QPoint travel;
    QRect want;
  };
  const std::vector<Case> cases = {
      {"east grows to the right", ResizeEdge::East, {60, 25}, {100, 50, 1084, 768}},
      {"west follows the pointer left", ResizeEdge::West, {-60, 25}, {40, 50, 1084, 768}},
      {"north shrinks from the top", ResizeEdge::North, {5, 100}, {100, 150, 1024, 668}},
      {"south grows down", ResizeEdge::South, {5, 100}, {100, 50, 1024, 868}},
      {"south-west moves both", ResizeEdge::SouthWest, {30, -30}, {130, 50, 994, 738}},
      {"north-east moves both", ResizeEdge::NorthEast, {-30, -30}, {100, 20, 994, 798}},
      // Past the minimum the far edge stays put and the grip's edge stops.
      {"west stops at the minimum width", ResizeEdge::West, {900, 0}, {484, 50, 640, 768}},
      {"north-west stops at the minimum size", ResizeEdge::NorthWest, {900, 900}, {484, 418, 640, 400}},
      {"south-east stops at the minimum size", ResizeEdge::SouthEast, {-900, -900}, {100, 50, 640, 400}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resized_geometry(start, c.travel, c.edge, minimum), c.want) << c.name;
  }
}

}  // namespace
}  // namespace korvel::ui::app
