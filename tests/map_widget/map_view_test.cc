// The read-only map view: following the player, fading between areas,
// zooming and panning from the canvas's input, hover reports, what a frame
// draws and the diagnostics of KORVEL_MAP_DEBUG.

#include <cstdlib>

#include <gtest/gtest.h>

#include "map_fixture.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "map_widget/map_view.h"
#include "map_widget/map_view_canvas.h"
#include "ui/qt_app.h"
#include "recording_frame.h"
#include "support/widget_probes.h"

namespace korvel::map_widget::map_view {
namespace {

using test::area_id;
using test::room_at;

// At the scale of 40 pixels a unit that these tests use, this canvas shows 10 by 7.5 map units
// around its centre at pixel (200, 150).
constexpr Rect kBounds{0, 0, 400, 300};

// Drives the view without a window: messages go straight to update, and time passes only when a
// test moves `clock` and sends a tick.
class MapViewTest : public ::testing::Test {
 protected:
  // Rooms 1 and 2 are joined and near each other on level 0, and room 3 is far outside the canvas.
  // Rooms 4 and 5 share a place on levels -2 and 1, so what is drawn of them differs only by their
  // level.
  MapViewTest() {
    auto near_room = room_at(1, 0, 0);
    near_room.exits.push_back(test::exit_to(1, map::ExitDirection::East, area_id(1), 2, map::ExitDirection::West));
    fixture.publish({test::area_of(1, {near_room, room_at(2, 2, 0), room_at(3, 100, 100), room_at(4, 1, 1, -2),
                                       room_at(5, 1, 1, 1)}),
                     test::area_of(2, {room_at(7, 5, 5, 3)})});
  }

  // Leaves room 1 at the canvas centre with pan (0, 0) and level 0, the starting point that the
  // pixel positions in the tests below rely on.
  void show_area_one() {
    (void)view.update(message::PlayerMoved{area_id(1), 1});
    finish_fade();
  }
  // Ticks the fade until the switch has happened and the view is idle.
  void finish_fade() {
    // At most 40 ticks of 10 ms, so a fade that never ends makes a test fail instead of hang. Idle
    // alone is not enough: the fade must also be back at full strength.
    for (int i = 0; i < 40 && (view.fade_state != FadeState::Idle || view.fade.value() < 1); ++i) {
      clock += std::chrono::milliseconds(10);
      (void)view.update(message::FadeAnimation{{AnimationEvent<float>::Tick{clock}}});
    }
  }

  // Declared before the view, which is built from its mapper and must be destroyed first.
  test::MapFixture fixture;
  MapView view{fixture.mapper()};
  // Shared by the helper and the test bodies, so that ticks never run backwards within a test.
  Instant clock{};
};

CanvasInput at(CanvasEvent e, Vec2 cursor) { return {e, kBounds, cursor}; }

TEST_F(MapViewTest, TheFirstAreaAppearsAfterAFadeAndThePlayerJumpsOrGlides) {
  (void)view.update(message::PlayerMoved{area_id(1), 1});
  // The move only starts the fade. Area, player and level are switched by a later tick, which is
  // why the ticks below are sent one at a time.
  EXPECT_EQ(view.fade_state, FadeState::FadingOut);
  EXPECT_EQ(view.area, map::AreaId{}) << "the old area stays while it fades";
  clock += std::chrono::milliseconds(1);
  (void)view.update(message::FadeAnimation{{AnimationEvent<float>::Tick{clock}}});
  clock += std::chrono::milliseconds(60);
  (void)view.update(message::FadeAnimation{{AnimationEvent<float>::Tick{clock}}});
  EXPECT_EQ(view.fade_state, FadeState::FadingOut);
  // The ticks stand at 1, 61 and 106 ms: the second is still inside the fade out, the third is
  // past its end.
  clock += std::chrono::milliseconds(45);
  (void)view.update(message::FadeAnimation{{AnimationEvent<float>::Tick{clock}}});
  EXPECT_EQ(view.fade_state, FadeState::FadingIn) << "switched once the fade reached 0.02 within 0.1 s";
  EXPECT_EQ(view.area, area_id(1));
  EXPECT_EQ(view.player, (RoomRef{area_id(1), 1}));
  finish_fade();
  EXPECT_EQ(view.fade_state, FadeState::Idle);

  // Before any draw the view has no viewport: the pan jumps.
  (void)view.update(message::PlayerMoved{area_id(1), 2});
  // The pan is the negated position of the centred room: room 2 at (2, 0) gives (-2, 0).
  EXPECT_EQ(view.pan.value(), (Vec2{-2, 0}));
  test::RecordingFrame frame;
  // Drawing records the viewport by which the next moves are judged. With pan (-2, 0) it spans x
  // from -3 to 7, so room 1 at x = 0 is in view and room 3 at x = 100 is not.
  view.draw(frame, kBounds);
  (void)view.update(message::PlayerMoved{area_id(1), 1});
  EXPECT_EQ(view.pan.value(), (Vec2{-2, 0})) << "a room in view is glided to";
  EXPECT_EQ(view.pan.target(), (Vec2{0, 0}));
  (void)view.update(message::PlayerMoved{area_id(1), 3});
  EXPECT_EQ(view.pan.value(), (Vec2{-100, -100})) << "a room out of view is jumped to";

  (void)view.update(message::PlayerMoved{area_id(1), 5});
  EXPECT_EQ(view.level, 1);
  (void)view.update(message::PlayerMoved{area_id(1), std::nullopt});
  EXPECT_FALSE(view.player.has_value());
  // With no room to follow, the level falls back from room 5's level 1 to 0.
  EXPECT_EQ(view.level, 0);
  (void)view.update(message::PlayerMoved{area_id(1), 5});
  (void)view.update(message::PlayerMoved{area_id(1), 99});
  EXPECT_EQ(view.player, (RoomRef{area_id(1), 5})) << "an unknown room keeps the player";
  // The level is reset although the player stays in room 5, so the shown level and the level of
  // the player's room can differ.
  EXPECT_EQ(view.level, 0);
}

TEST_F(MapViewTest, ZoomStepsClampAndKeepThePointUnderTheCursor) {
  struct Case {
    float scale, dy;
    // Empty where the scale would not change: already at the limit of 200 or 2, or a step of zero.
    // A step of 1 is a tenth of the scale, 40 to 44. From 2.2 a step of -2 would fall below 2 and
    // stops there.
    std::optional<float> expected;
  } cases[] = {{40, 1, 44}, {40, -1, 36}, {200, 1, std::nullopt}, {200, -1, 180}, {2.2F, -2, 2}, {2, -1, std::nullopt}, {40, 0, std::nullopt}};
  for (const Case& c : cases) {
    view.scale = c.scale;
    const auto action = view.zoom(std::nullopt, kBounds, c.dy);
    // Captured even when no zoom results, so the wheel does nothing else at the limits.
    EXPECT_TRUE(action.captured);
    if (!c.expected) {
      EXPECT_FALSE(action.message.has_value()) << c.scale << " " << c.dy;
      continue;
    }
    ASSERT_TRUE(action.message.has_value());
    EXPECT_FLOAT_EQ(std::get<message::Zoomed>(*action.message).scale, *c.expected);
  }
  view.scale = 40;
  const auto action = view.zoom(Vec2{300, 150}, kBounds, 1);
  const auto& zoomed = std::get<message::Zoomed>(*action.message);
  // A pan comes with the new scale only when a cursor is given. This one is level with the centre,
  // so y stays 0.
  ASSERT_TRUE(zoomed.pan.has_value());
  EXPECT_FLOAT_EQ(zoomed.pan->x, -0.25F);
  EXPECT_FLOAT_EQ(zoomed.pan->y, 0.0F);
}

TEST_F(MapViewTest, CanvasInputPansByPixelsAndRightDragAndZoomsWithCommand) {
  MapDragState state;
  auto pan_of = [](const Action<Message>& a) { return std::get<message::PanTo>(*a.message).pan; };
  // At 40 pixels a unit, 20 and -10 pixels make 0.5 and -0.25 units. The message is not passed to
  // update, so the view's pan is still (0, 0) for the drag below.
  EXPECT_EQ(pan_of(view.handle(state, at(input::WheelPixels{20, -10}, {200, 150}))), (Vec2{0.5F, -0.25F}));

  (void)view.handle(state, at(input::ModifiersChanged{{false, false, false, true}}, {200, 150}));
  const auto zoom = view.handle(state, at(input::WheelPixels{0, 60}, {200, 150}));
  // The modifier is remembered in `state` from its own event, as the wheel event carries none.
  // Here 60 wheel pixels count as one zoom step.
  EXPECT_FLOAT_EQ(std::get<message::Zoomed>(*zoom.message).scale, 44.0F);
  (void)view.handle(state, at(input::ModifiersChanged{{}}, {200, 150}));

  EXPECT_FALSE(view.handle(state, at(input::Pressed{Button::Left}, {100, 100})).captured);
  EXPECT_FALSE(state.dragging) << "the left button does not drag";
  EXPECT_TRUE(view.handle(state, at(input::Pressed{Button::Right}, {100, 100})).captured);
  // 40 pixels right of the press is one unit.
  EXPECT_EQ(pan_of(view.handle(state, at(input::Moved{}, {140, 100}))), (Vec2{1, 0}));
  (void)view.handle(state, {input::Released{Button::Left}, kBounds, std::nullopt});
  EXPECT_FALSE(state.dragging) << "any release ends the drag, wherever the cursor is";
  EXPECT_FALSE(view.handle(state, at(input::WheelLines{0, 1}, {500, 100})).captured) << "outside the canvas";
}

TEST_F(MapViewTest, HoverReportsARoomOnceAndEmptyMapOnce) {
  show_area_one();
  MapDragState state;
  // The canvas centre shows the pan's point (0, 0): room 1.
  const auto over = view.handle(state, at(input::Moved{}, {200, 150}));
  ASSERT_TRUE(over.message.has_value());
  EXPECT_FALSE(over.captured);
  // The view learns the hovered room only from this update. Without it the next move would have
  // nothing to be compared with.
  const auto update = view.update(*over.message);
  EXPECT_EQ(update.event, (HoverEvent{RoomRef{area_id(1), 1}}));
  // A room's square reaches 0.25 units, or 10 pixels, from its centre, so (205, 152) is still room
  // 1. The next point, 40 pixels away, falls between rooms 1 and 2.
  EXPECT_FALSE(view.handle(state, at(input::Moved{}, {205, 152})).message.has_value()) << "same room";
  const auto away = view.handle(state, at(input::Moved{}, {240, 150}));
  ASSERT_TRUE(away.message.has_value());
  EXPECT_FALSE(std::get<message::Hovered>(*away.message).room.has_value());
  (void)view.update(*away.message);
  const auto again = view.handle(state, at(input::Moved{}, {240, 150}));
  EXPECT_FALSE(again.message.has_value());
  EXPECT_TRUE(again.redraw);
}

TEST_F(MapViewTest, NeighbouringLevelsAreFaintAndShiftedAndTinyCanvasesDrawNothing) {
  show_area_one();
  test::RecordingFrame frame;
  view.draw(frame, kBounds);
  // Room squares are the fills whose bounds are 0.5 map units wide.
  std::vector<test::Drawn> squares;
  for (const auto& d : frame.of(test::Drawn::Kind::Fill)) {
    // 0.5 units at scale 40 are 20 pixels, as the recorded paths are in canvas pixels. The width
    // keeps other fills out of the count.
    if (std::abs(d.path.boundingRect().width() - 20.0) < 0.01) squares.push_back(d);
  }
  // Level -2 first, then +1 (there is no +2 or -1), then level 0's rooms 1 and 2.
  ASSERT_EQ(squares.size(), 4U);
  const QPointF centre(200, 150);
  // Turns canvas pixels back into map units; the pan is (0, 0), so only the centre and the scale
  // matter.
  auto room_centre = [&](const test::Drawn& d) { return (d.path.boundingRect().center() - centre) / 40.0; };
  // Each level of distance shifts a room by 0.1 units, right and up for levels above, left and
  // down for those below. Two levels down, (1, 1) lands at (0.8, 1.2).
  EXPECT_NEAR(room_centre(squares[0]).x(), 1 - 0.2, 1e-4);
  EXPECT_NEAR(room_centre(squares[0]).y(), 1 + 0.2, 1e-4);
  EXPECT_NEAR(squares[0].color.alphaF(), 0.1, 0.01);
  EXPECT_NEAR(room_centre(squares[1]).x(), 1 + 0.1, 1e-4);
  EXPECT_NEAR(room_centre(squares[1]).y(), 1 - 0.1, 1e-4);
  EXPECT_NEAR(squares[1].color.alphaF(), 0.2, 0.01);
  EXPECT_NEAR(squares[2].color.alphaF(), 1.0, 0.01);

  MapView fresh{fixture.mapper()};
  test::RecordingFrame nothing;
  fresh.draw(nothing, Rect{0, 0, 100, 0.5F});
  // A canvas half a pixel high leaves the viewport unset, so a later move still jumps as it does
  // before any draw.
  EXPECT_FALSE(fresh.viewport.has_value());
  EXPECT_TRUE(nothing.drawn.empty());
}

TEST_F(MapViewTest, VelocityGuardSettlesARunawayPan) {
  show_area_one();
  test::RecordingFrame frame;
  view.draw(frame, kBounds);
  view.pan.set_target({0, 0});
  // NaN stays NaN through arithmetic and compares false with every number, so stepping alone would
  // never bring this pan to its target.
  view.pan.set_value({std::numeric_limits<float>::quiet_NaN(), 0});
  (void)view.update(message::PanAnimation{{AnimationEvent<Vec2>::Tick{clock}}});
  clock += std::chrono::milliseconds(16);
  (void)view.update(message::PanAnimation{{AnimationEvent<Vec2>::Tick{clock}}});
  EXPECT_EQ(view.pan.value(), (Vec2{0, 0}));
}

TEST_F(MapViewTest, DebugLinesGoToStandardErrorWhileTheVariableIsSet) {
  show_area_one();
  ::setenv("KORVEL_MAP_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  test::RecordingFrame frame;
  view.draw(frame, kBounds);
  (void)view.update(message::PlayerMoved{area_id(1), 2});
  ::unsetenv("KORVEL_MAP_DEBUG");
  // Inside the capture but after the variable is cleared, so a line from this draw would show up
  // in `err`.
  view.draw(frame, kBounds);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The region is 400 / 40 by 300 / 40 units around (0, 0), its top of -3.75 printed as -3.8. The
  // match ends before the time taken, which varies from run to run.
  EXPECT_NE(err.find("map draw: bounds={ x: 0, y: 0, width: 400, height: 300 } scaling=40 translation={ x: 0, y: 0 } "
                     "opacity=1 level=0 region=(-5.0,-3.8 10.0x7.5) rooms=2 connections=1 draw_us="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("map update: player -> room 2 target={ x: -2, y: 0 } visible=true (animate=true)\n"),
            std::string::npos)
      << err;
  // Searches from the update line onwards. The check above must hold for this to mean anything, as
  // a search starting at npos finds nothing.
  EXPECT_EQ(err.find("map draw", err.find("map update")), std::string::npos) << "read anew at each draw";
}


// A shown canvas draws a change of its area's snapshot when it is made
// (an edit in a map editor window), not at the player's next move; while
// nothing changes it draws nothing new.
TEST_F(MapViewTest, TheCanvasDrawsAnEditOfItsAreaWhenItIsMade) {
  korvel::test::qt_app();
  show_area_one();
  MapViewCanvas canvas(view, [](Message) {});
  // Attached before the canvas is shown, so the first paints are counted and `settled` proves that
  // painting works at all.
  korvel::test::PaintCount count(&canvas);
  canvas.resize(400, 300);
  canvas.show();
  // Keeps the event loop turning for the whole time; a plain sleep would let no timer or paint
  // event through.
  const auto wait = [](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  wait(150);
  const int settled = count.paints;
  EXPECT_GT(settled, 0);
  wait(300);
  EXPECT_EQ(count.paints, settled) << "nothing changed, nothing drawn";
  map::RoomUpdates colour;
  colour.color = "#ff0000";
  // Goes to the mapper alone: no message reaches the view, so a new paint can come only from the
  // canvas noticing the changed snapshot.
  fixture.mapper().upsert_room({area_id(1), 2}, std::move(colour));
  wait(300);
  EXPECT_GT(count.paints, settled);
}

// The view draws no hovered room: the mouse moving onto room 1, off it and
// back reports each hover and paints nothing.
TEST_F(MapViewTest, AHoverOverTheCanvasPaintsNothing) {
  korvel::test::qt_app();
  show_area_one();
  int hovers = 0;
  // Hands each message back to the view, which must know the last hovered room to report the next
  // change.
  MapViewCanvas canvas(view, [&](Message m) {
    hovers += std::holds_alternative<message::Hovered>(m) ? 1 : 0;
    (void)view.update(m);
  });
  canvas.resize(400, 300);
  canvas.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  // Attached after the first paints have been processed, so that only paints caused by the mouse
  // are counted.
  korvel::test::PaintCount count(&canvas);
  for (const QPoint at : {QPoint(200, 150), QPoint(240, 150), QPoint(200, 150)}) {
    QTest::mouseMove(&canvas, at);
    QApplication::processEvents();
  }
  // Shows that the moves did arrive; without it the zero paints below would also pass if no hover
  // had happened.
  EXPECT_EQ(hovers, 3);
  EXPECT_EQ(count.paints, 0);
}

}  // namespace
}  // namespace korvel::map_widget::map_view
