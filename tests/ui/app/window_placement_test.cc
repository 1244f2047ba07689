/*
 * Checks that place_on_screen centres a window, or moves or shrinks it, so that it lies within the
 * given screen together with its frame.
 */
#include "ui/app/window_placement.h"

#include <optional>

#include <gtest/gtest.h>

namespace korvel::ui::app {
namespace {

// A 1920 x 1080 screen with a 32-pixel panel at its top, and one to its
// right.
const QRect kScreen(0, 32, 1920, 1048);
const QRect kRightScreen(1920, 0, 1280, 1024);

TEST(WindowPlacementTest, EveryWindowEndsWhollyOnItsScreen) {
  struct Case {
    const char* name;
    QRect available;
    QSize size;
    QSize minimum;
    std::optional<QPoint> asked;
    bool decorated;
    Placement placed;
  };
  // The frame adds 16 to the width and 48 to the height. The first case centres 1040 x 816: (1920
  // - 1040) / 2 = 440 and 32 + (1048 - 816) / 2 = 148. In the last, 800 - 16 = 784 and 600 - 48 =
  // 552, below the minimum, which yields to the screen.
  const Case cases[] = {
      {"decorated, no position: centred with its frame", kScreen, {1024, 768}, {900, 560}, std::nullopt, true,
       {{440, 148}, {1024, 768}}},
      {"frameless main window, centred", kScreen, {1024, 768}, {640, 400}, std::nullopt, false,
       {{448, 172}, {1024, 768}}},
      {"asked for a place past the bottom: moved up", kScreen, {1024, 768}, {600, 400}, QPoint(100, 600), true,
       {{100, 264}, {1024, 768}}},
      {"asked for a place left of the screen: moved in", kRightScreen, {1024, 768}, {600, 400}, QPoint(1800, 100),
       false, {{1920, 100}, {1024, 768}}},
      {"a screen smaller than the window: the window shrinks to it", QRect(0, 0, 800, 600), {1024, 768},
       {900, 560}, std::nullopt, true, {{0, 0}, {784, 552}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement placed = place_on_screen(c.available, c.size, c.minimum, c.asked, c.decorated);
    EXPECT_EQ(placed.frame_at, c.placed.frame_at);
    EXPECT_EQ(placed.size, c.placed.size);
    const int frame_w = c.decorated ? 2 * kFrameSide : 0;
    const int frame_h = c.decorated ? kFrameTop + kFrameSide : 0;
    // The size excludes the frame, so it is added back here.
    EXPECT_TRUE(c.available.contains(QRect(placed.frame_at, placed.size + QSize(frame_w, frame_h))));
  }
}

}  // namespace
}  // namespace korvel::ui::app
