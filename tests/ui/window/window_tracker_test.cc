/*
 * Checks how window events build up a geometry and a focus order for each window, and how these
 * decide where a dragged pane ends. Events go in through record(), written out by hand or sent by
 * a WindowTrackerFeed that watches a real QWidget. At the end of a drag, resolve_pane_drag_end
 * turns the source window's cursor into a screen point and looks for a main window under it, the
 * most recently focused first. The cursor is kept relative to its own window in logical units, so
 * that step needs the window's position and scale.
 */
#include "ui/window/window_tracker.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "ui/qt_app.h"
#include "ui/window/window_tracker_feed.h"

namespace korvel::ui::window {
namespace {

TEST(WindowTrackerTest, RecordsCreateDefaultsAndOverwriteFieldByField) {
  WindowTracker tracker;
  EXPECT_EQ(tracker.get(1), nullptr);

  // A focus event carries no geometry, yet it is enough to create the entry. The fields nobody has
  // reported stay empty, or at size 0 by 0 and scale 1.
  tracker.record(1, Focused{});
  const WindowGeometry* g = tracker.get(1);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->position);
  EXPECT_FALSE(g->cursor);
  EXPECT_EQ(g->size, (Size{0, 0}));
  EXPECT_EQ(g->scale_factor, 1.0F);

  // The steps build on each other: each one lists the whole state after its event, so a field the
  // event does not mention must still hold what an earlier step left there.
  struct Step {
    TrackingEvent event;
    std::optional<Point> position;
    Size size;
    float scale;
  } steps[] = {
      {PositionReported{Point{10, 20}}, Point{10, 20}, {0, 0}, 1.0F},
      {PositionReported{std::nullopt}, Point{10, 20}, {0, 0}, 1.0F},
      // An opening without a position keeps the earlier one and still sets the size.
      {Opened{std::nullopt, Size{800, 600}}, Point{10, 20}, {800, 600}, 1.0F},
      {Opened{Point{5, 6}, Size{640, 480}}, Point{5, 6}, {640, 480}, 1.0F},
      {Moved{Point{7, 8}}, Point{7, 8}, {640, 480}, 1.0F},
      {Resized{Size{300, 200}}, Point{7, 8}, {300, 200}, 1.0F},
      {Rescaled{1.5F}, Point{7, 8}, {300, 200}, 1.5F},
  };
  for (const auto& step : steps) {
    tracker.record(1, step.event);
    // Fetched again after each record, so the checks do not depend on an old pointer staying
    // valid.
    g = tracker.get(1);
    EXPECT_EQ(g->position, step.position);
    EXPECT_EQ(g->size, step.size);
    EXPECT_EQ(g->scale_factor, step.scale);
  }
  tracker.record(1, CursorMoved{Point{3, 4}});
  EXPECT_EQ(tracker.get(1)->cursor, (Point{3, 4}));
}

TEST(WindowTrackerTest, FocusOrdersWindowsByRecencyAndForgetRemovesThem) {
  WindowTracker tracker;
  EXPECT_TRUE(tracker.mru_order().empty());

  tracker.record(1, Resized{Size{1, 1}});
  tracker.record(2, Resized{Size{1, 1}});
  std::vector<WindowId> unordered = tracker.mru_order();
  // Sorted first, because the order among windows that never had focus is not part of what is
  // checked.
  std::sort(unordered.begin(), unordered.end());
  EXPECT_EQ(unordered, (std::vector<WindowId>{1, 2}));

  tracker.record(3, Focused{});
  tracker.record(2, Focused{});
  tracker.record(4, Focused{});
  // The last focused comes first. Window 1 was recorded before the others but never focused, so it
  // goes behind them.
  EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{4, 2, 3, 1}));
  tracker.record(4, Focused{});
  EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{4, 2, 3, 1}));
  // A window focused again moves to the front and leaves its old place: 4, 2, 3, 1 becomes 3, 4,
  // 2, 1, with no second entry for 3.
  tracker.record(3, Focused{});
  EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{3, 4, 2, 1}));

  tracker.forget(4);
  EXPECT_EQ(tracker.get(4), nullptr);
  EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{3, 2, 1}));
  // Forgetting an id that was never recorded changes nothing.
  tracker.forget(42);
  EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{3, 2, 1}));
}

TEST(WindowGeometryTest, ScreenRectangleIsHalfOpenInPhysicalPixels) {
  // Position and size are logical and both grow with the scale: x runs from 100 * 2 = 200 up to,
  // but not including, (100 + 800) * 2 = 1800, and y from 100 up to 1300.
  WindowGeometry g{Point{100, 50}, std::nullopt, Size{800, 600}, 2.0F};
  struct Case {
    Point screen;
    bool inside;
  } cases[] = {
      {{200, 100}, true}, {{1799, 1299}, true}, {{1800, 700}, false},
      {{199, 100}, false}, {{500, 1300}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(g.contains_screen_point(c.screen), c.inside) << c.screen.x;
  EXPECT_EQ(g.to_logical(Point{200, 100}), (Point{0, 0}));

  // Without a position no screen point can be placed, so even (0, 0) is not inside and has no
  // logical counterpart.
  WindowGeometry unknown{std::nullopt, std::nullopt, Size{800, 600}, 1.0F};
  EXPECT_FALSE(unknown.contains_screen_point(Point{0, 0}));
  EXPECT_FALSE(unknown.to_logical(Point{0, 0}));
}

TEST(PaneDragEndTest, FindsTheMostRecentMainWindowUnderTheCursor) {
  WindowTracker tracker;
  // Source window 1 at (0, 0), 400 by 300, scale 2.
  tracker.record(1, Opened{Point{0, 0}, Size{400, 300}});
  // Opened carries no scale, so it is recorded separately. Window 1 then covers 800 by 600
  // physical pixels.
  tracker.record(1, Rescaled{2.0F});
  // Windows 2 and 3 overlap at (500, 0)..(900, 300); 3 was focused last.
  tracker.record(2, Opened{Point{500, 0}, Size{400, 300}});
  tracker.record(3, Opened{Point{450, 0}, Size{400, 300}});
  tracker.record(2, Rescaled{2.0F});
  tracker.record(3, Rescaled{2.0F});
  tracker.record(2, Focused{});
  tracker.record(3, Focused{});
  // The source window has focus last, which puts it at the front of the recency order, ahead of
  // both possible targets.
  tracker.record(1, Focused{});
  const auto all_main = [](WindowId) { return true; };

  // No cursor yet: nothing happens.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve_pane_drag_end(tracker, 1, Point{10, 10}, all_main)));

  // Relative to window 1 at scale 2, this is the screen point (1200, 200), right of the source
  // window and inside both others.
  tracker.record(1, CursorMoved{Point{600, 100}});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve_pane_drag_end(tracker, 1, std::nullopt, all_main)));

  auto end = resolve_pane_drag_end(tracker, 1, Point{10, 10}, all_main);
  ASSERT_TRUE(std::holds_alternative<DropIntoWindow>(end));
  EXPECT_EQ(std::get<DropIntoWindow>(end).window, 3U);
  // Window 3 starts at the physical x 450 * 2 = 900, so the drop lands at (1200 - 900) / 2 = 150
  // across and 200 / 2 = 100 down.
  EXPECT_EQ(std::get<DropIntoWindow>(end).point, (Point{150, 100}));

  // Window 3 is no main window: the next in recency order takes the pane.
  end = resolve_pane_drag_end(tracker, 1, Point{10, 10}, [](WindowId id) { return id != 3; });
  ASSERT_TRUE(std::holds_alternative<DropIntoWindow>(end));
  EXPECT_EQ(std::get<DropIntoWindow>(end).window, 2U);
  EXPECT_EQ(std::get<DropIntoWindow>(end).point, (Point{100, 100}));

  // Inside the source window, or within 10 pixels of the start: nothing.
  tracker.record(1, CursorMoved{Point{300, 100}});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve_pane_drag_end(tracker, 1, Point{10, 10}, all_main)));
  // Past the source's right edge at 400, but only 7 from the start at 398. Its screen x of 810
  // lies short of window 3 at 900, so without the distance rule this would be a tear-out.
  tracker.record(1, CursorMoved{Point{405, 10}});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(resolve_pane_drag_end(tracker, 1, Point{398, 10}, all_main)));

  // Outside every window: torn out.
  tracker.record(1, CursorMoved{Point{2000, 100}});
  EXPECT_TRUE(std::holds_alternative<TearOut>(resolve_pane_drag_end(tracker, 1, Point{10, 10}, all_main)));
}

TEST(PaneDragEndTest, WithoutPositionsPanesTearOutWithoutErrors) {
  // What Wayland gives: sizes, focus and cursor, never a position.
  WindowTracker tracker;
  tracker.record(1, Opened{std::nullopt, Size{400, 300}});
  tracker.record(2, Opened{std::nullopt, Size{400, 300}});
  // The cursor is past the source's width of 400, so the pane has left it, but window 2 has no
  // position and cannot be found under the cursor.
  tracker.record(1, CursorMoved{Point{600, 100}});
  EXPECT_TRUE(std::holds_alternative<TearOut>(
      resolve_pane_drag_end(tracker, 1, Point{10, 10}, [](WindowId) { return true; })));
}

TEST(WindowTrackerFeedTest, QtWindowEventsBecomeTrackingEvents) {
  test::qt_app();
  for (bool positions_known : {true, false}) {
    // Declared before the widget and so destroyed after it: the feed's callback writes to this
    // tracker as long as the widget sends events.
    WindowTracker tracker;
    QWidget window;
    auto* feed = new WindowTrackerFeed(
        &window, 7, [&](WindowId id, const TrackingEvent& e) { tracker.record(id, e); }, positions_known);
    window.move(30, 40);
    window.resize(320, 200);
    window.show();
    ASSERT_NE(tracker.get(7), nullptr);
    EXPECT_EQ(tracker.get(7)->size, (Size{320, 200}));
    EXPECT_EQ(tracker.get(7)->position.has_value(), positions_known);
    // The scale depends on the screen the test runs on, so only its sign is checked.
    EXPECT_GT(tracker.get(7)->scale_factor, 0.0F);

    window.resize(500, 260);
    QApplication::processEvents();
    EXPECT_EQ(tracker.get(7)->size, (Size{500, 260}));

    // Sent by hand, so the check does not depend on the platform giving the window focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activate);
    EXPECT_EQ(tracker.mru_order(), (std::vector<WindowId>{7}));

    // Cursor moves count only during a pane drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(12, 14), window.mapToGlobal(QPointF(12, 14)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // The same move is sent before and during the drag, so the flag alone decides whether it is
    // recorded.
    QApplication::sendEvent(&window, &move);
    EXPECT_FALSE(tracker.get(7)->cursor);
    feed->set_pane_drag_active(true);
    QApplication::sendEvent(&window, &move);
    ASSERT_TRUE(tracker.get(7)->cursor);
    // The point inside the window is recorded, not the global one the event also carries.
    EXPECT_EQ(*tracker.get(7)->cursor, (Point{12, 14}));
    feed->set_pane_drag_active(false);
  }
}

}  // namespace
}  // namespace korvel::ui::window
