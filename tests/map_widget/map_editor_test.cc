// The map editor canvas's state and input: selection by click and band,
// moves, resizes, exits and placements, each gesture scripted as canvas
// input and checked by the exact requests the window receives.

#include <cmath>

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace korvel::map_widget::map_editor {
namespace {

using map::ExitDirection;
using test::EditorDriver;

// Map-unit points go through the driver, which feeds them to the editor as pointer input and keeps
// the events that come back; the tests then compare those events, the change requests among them,
// or the editor's own fields. The editor reads its rooms, labels and shapes from the snapshot the
// fixture published. The requests are only compared and no test here publishes again, so a second
// gesture in the same test meets the same layout as the first. Modifiers set on the driver stay in
// force until they are replaced, so tests clear them before a plain click.
class MapEditorTest : public ::testing::Test {
 protected:
  // The snapshot has to be published before the area is opened, because the opening pan is worked
  // out from the area's rooms. That pan is saved for the one test that checks it and then zeroed,
  // so the other tests start with map (0, 0) at pan zero.
  MapEditorTest() {
    fixture.publish(test::editor_scene());
    editor.set_area(test::area_id(1));
    centred_pan = editor.pan;
    editor.pan = {0, 0};
  }
  Vec2 centred_pan;
  test::MapFixture fixture;
  // Members are built in declaration order: the editor takes the fixture's mapper and the driver
  // takes the editor, so these three lines can't be reordered.
  MapEditor editor{fixture.mapper()};
  EditorDriver drive{editor};
};

// The middle of (-3, 0) to (3, 3) is (0, 1.5), and the pan is its negative, since pan is added to
// map positions.
TEST_F(MapEditorTest, OpeningAnAreaCentresOnItsRoomsAndLevelChangesClearTheSelection) {
  // Rooms span (-3, 0) to (3, 3) over every level.
  EXPECT_EQ(centred_pan, (Vec2{0, -1.5F}));
  editor.select(MapEntity::of_room(1));
  editor.hovered = RoomRef{test::area_id(1), 1};
  editor.scale = 80;
  editor.set_level(0);
  EXPECT_EQ(editor.selection.size(), 1U) << "the same level changes nothing";
  editor.set_level(1);
  EXPECT_TRUE(editor.selection.empty());
  EXPECT_FALSE(editor.hovered.has_value());
  // The level is 1 and the zoom 80 at this point, so the checks below tell a reset level from a
  // kept scale.
  editor.set_area(test::area_id(9));
  EXPECT_EQ(editor.pan, (Vec2{0, 0}));
  EXPECT_EQ(editor.level, 0);
  EXPECT_EQ(editor.scale, 80) << "the zoom survives";
}

TEST_F(MapEditorTest, ClicksSelectAtThePressAndToggleOrNarrowAtTheRelease) {
  drive.click({0, 0});
  EXPECT_EQ(editor.selection.single(), MapEntity::of_room(1));
  drive.modifiers({.shift = true});
  drive.click({3, 0});
  EXPECT_EQ(editor.selection.size(), 2U) << "shift adds";
  drive.click({3, 0});
  EXPECT_FALSE(editor.selection.contains(MapEntity::of_room(2))) << "shift-click on a selected room removes it";
  // Still under shift, this adds room 2 back, so that two are selected when the plain press below
  // lands on one of them.
  drive.click({3, 0});
  drive.modifiers({});
  drive.press({3, 0});
  EXPECT_EQ(editor.selection.size(), 2U) << "a press on a selected room leaves the selection";
  drive.release({3, 0});
  EXPECT_EQ(editor.selection.single(), MapEntity::of_room(2)) << "its release makes it the only one";
  drive.click({-2.5F, -2.5F});
  EXPECT_EQ(editor.selection.single(), test::sign_label());
  drive.click({2, -3});
  EXPECT_EQ(editor.selection.single(), test::pond_shape());
  EXPECT_TRUE(drive.mutations().empty());
}

TEST_F(MapEditorTest, RubberBandsSelectWhatTheyOverlapOnTheShownLevelOnly) {
  struct Case {
    const char* name;
    Vec2 from, to;
    std::vector<MapEntity> selected;
  } cases[] = {
      {"touching a room's edge", {0.25F, -1}, {1, 1}, {}},
      {"overlapping a room's square", {0.2F, -1}, {1, 1}, {MapEntity::of_room(1)}},
      {"room 3 is on level 1", {-0.5F, 2.5F}, {0.5F, 3.5F}, {}},
      {"the label, not the one upstairs", {-4.5F, -2.5F}, {-3.5F, -2.4F}, {test::sign_label()}},
      {"everything on level 0", {-9, -7}, {9, 7},
       {MapEntity::of_room(1), MapEntity::of_room(2), MapEntity::of_room(4), test::sign_label(), test::pond_shape()}},
  };
  for (const Case& c : cases) {
    drive.drag(c.from, c.to);
    EXPECT_EQ(editor.selection.size(), c.selected.size()) << c.name;
    for (const MapEntity& e : c.selected) EXPECT_TRUE(editor.selection.contains(e)) << c.name;
    // A band that finds nothing must report too: the first case starts and ends with an empty
    // selection.
    ASSERT_TRUE(std::holds_alternative<event::SelectionChanged>(drive.events.back())) << c.name;
  }
  // The last case above left five entities selected, which is the count expected after the shift
  // band.
  drive.modifiers({.shift = true});
  drive.drag({-1, -1}, {-0.5F, -0.5F});
  EXPECT_EQ(editor.selection.size(), 5U) << "an additive band that finds nothing keeps the selection";
}

TEST_F(MapEditorTest, DraggingTheSelectionMovesItBySnappedWholeUnitsAfterFourPixels) {
  drive.press({0, 0});
  // Both axes move by 4, a distance of about 5.7 pixels, so a limit of four pixels on the
  // straight-line distance would fail here.
  drive.move_pixels(drive.over({0, 0}) + Vec2{4, -4});
  EXPECT_TRUE(std::holds_alternative<gesture::Pressed>(drive.state.gesture)) << "four pixels are still a click";
  drive.move({1.4F, 0.6F});
  EXPECT_TRUE(std::holds_alternative<gesture::Moving>(drive.state.gesture));
  drive.release({1.4F, 0.6F});
  drive.press({0, 0});
  // At 40 pixels a unit, 0.3 is 12 pixels, well past the click limit. This is a real move whose
  // offset rounds to (0, 0), and so no request comes of it.
  drive.move({0.3F, 0.3F});
  drive.release({0.3F, 0.3F});
  drive.modifiers({.alt = true});
  drive.press({0, 0});
  drive.move({0.25F, 0.5F});
  drive.release({0.25F, 0.5F});
  const std::vector<MutationRequest> expected = {mutation::MoveSelection{{1, 1}},
                                                 mutation::MoveSelection{{0.25F, 0.5F}}};
  EXPECT_EQ(drive.mutations(), expected) << "a move snapping to nothing publishes nothing; Alt keeps the point";
}

// An angle is taken with y pointing down. The release at (2.25, 1.25) lies about 29 degrees below
// east of room 1, in the Southeast sector, and the arriving side is the opposite one. Without Alt
// an end on empty map snaps, so (0.2, -2.4) becomes (0, -2). Control makes the exit one-way.
TEST_F(MapEditorTest, ExitsDraggedFromARoomsEdgeLeaveAndArriveByTheirAngle) {
  struct Case {
    const char* name;
    Vec2 press, release;
    Modifiers mods;
    std::optional<mutation::CreateExit> expected;
  } cases[] = {
      {"to another room", {0.2F, 0}, {3.1F, 0.1F}, {},
       mutation::CreateExit{1, ExitDirection::East, ExitDirection::West, {map::RoomNumber{2}}, false}},
      {"one-way to empty map, straight up", {0, -0.2F}, {0.2F, -2.4F}, {.control = true},
       mutation::CreateExit{1, ExitDirection::North, ExitDirection::South, {Vec2{0, -2}}, true}},
      {"down and right to empty map", {0.2F, 0.2F}, {2.25F, 1.25F}, {.alt = true},
       mutation::CreateExit{1, ExitDirection::Southeast, ExitDirection::Northwest, {Vec2{2.25F, 1.25F}}, false}},
      {"back onto its own room", {0.2F, 0}, {0.1F, 0.1F}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    drive.events.clear();
    drive.modifiers({});
    drive.press(c.press);
    ASSERT_TRUE(std::holds_alternative<gesture::DrawingExit>(drive.state.gesture)) << c.name;
    drive.move(c.release);
    // The modifiers change after the last move, so the request has to follow the keys held at the
    // release, not those at the press.
    drive.modifiers(c.mods);
    drive.release(c.release);
    const auto got = drive.mutations();
    if (!c.expected) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    // Stops the test before got[0] is read from an empty list.
    ASSERT_EQ(got.size(), 1U) << c.name;
    EXPECT_EQ(std::get<mutation::CreateExit>(got[0]), *c.expected) << c.name;
  }
  drive.modifiers({});
  // This point is about 0.18 from the centre, nearer than the 0.2 at which the cases above start
  // an exit.
  drive.press({0.15F, -0.1F});
  EXPECT_TRUE(std::holds_alternative<gesture::Pressed>(drive.state.gesture)) << "near the centre takes the room";
}

// Eight sectors of 45 degrees are centred on the compass points, with 0 at East and angles growing
// clockwise on screen. A boundary belongs to the sector that begins there: 22.5 is already
// Southeast, -22.5 is still East and -22.6 falls to Northeast. West starts at 157.5 and runs
// through 180.
TEST(ExitDirections, EachSectorStartsAtItsLowerAngle) {
  struct Case {
    double degrees;
    ExitDirection from, to;
  } cases[] = {{0, ExitDirection::East, ExitDirection::West},
               {22.5, ExitDirection::Southeast, ExitDirection::Northwest},
               {-22.5, ExitDirection::East, ExitDirection::West},
               {-22.6, ExitDirection::Northeast, ExitDirection::Southwest},
               {90, ExitDirection::South, ExitDirection::North},
               {-90, ExitDirection::North, ExitDirection::South},
               {112.5, ExitDirection::Southwest, ExitDirection::Northeast},
               {-157.5, ExitDirection::Northwest, ExitDirection::Southeast},
               {157.5, ExitDirection::West, ExitDirection::East},
               {180, ExitDirection::West, ExitDirection::East}};
  for (const Case& c : cases) {
    EXPECT_EQ(exit_directions(c.degrees), std::pair(c.from, c.to)) << c.degrees;
  }
}

TEST_F(MapEditorTest, PlacementsSnapReturnToSelectUnlessShiftAndRectsAreAtLeastHalfAUnit) {
  editor.tool = EditorTool::AddRoom;
  drive.modifiers({.shift = true});
  drive.click({1.4F, 2.6F});
  EXPECT_EQ(editor.tool, EditorTool::AddRoom);
  drive.modifiers({});
  // Halves round away from zero, so (-0.5, 0.5) lands at (-1, 1). Rounding by floor(x + 0.5) would
  // give x = 0 instead.
  drive.click({-0.5F, 0.5F});
  EXPECT_EQ(editor.tool, EditorTool::Select);
  editor.tool = EditorTool::AddLabel;
  // A click has no extent, so the label gets the smallest size, 0.5 by 0.5, at the snapped point
  // (5, 5).
  drive.click({5.2F, 5.2F});
  EXPECT_EQ(editor.tool, EditorTool::Select);
  editor.tool = EditorTool::AddShape;
  // Dragged leftwards: the corners snap to (7, 1) and (4, 4), and the rectangle is put in order as
  // x 4, y 1, 3 wide and 3 high.
  drive.press({6.6F, 1.2F});
  drive.move({4.4F, 3.9F});
  drive.release({4.4F, 3.9F});
  const std::vector<MutationRequest> expected = {
      mutation::AddRoom{{1, 3}}, mutation::AddRoom{{-1, 1}}, mutation::CreateLabel{{5, 5, 0.5F, 0.5F}},
      mutation::CreateShape{{4, 1, 3, 3}}};
  EXPECT_EQ(drive.mutations(), expected);
}

// A room placed just left of or above the origin lands at 0, not at a
// negative zero that the inspector would show, and the store keep, as "-0".
TEST_F(MapEditorTest, PlacementsNearTheOriginAreAtZeroNotNegativeZero) {
  editor.tool = EditorTool::AddRoom;
  // Shift keeps the AddRoom tool for all three clicks; without it the tool would return to Select
  // after the first.
  drive.modifiers({.shift = true});
  for (const Vec2 at : {Vec2{-0.3F, -0.2F}, Vec2{-0.49F, 0.2F}, Vec2{0.1F, -0.01F}}) drive.click(at);
  const auto placed = drive.mutations();
  ASSERT_EQ(placed.size(), 3u);
  for (const auto& m : placed) {
    const auto* add = std::get_if<mutation::AddRoom>(&m);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->at, (Vec2{0, 0}));
    // -0.0 compares equal to 0, so the equality check above can't see the sign. Rounding -0.3
    // gives -0.0, which just the sign bit shows.
    EXPECT_FALSE(std::signbit(add->at.x));
    EXPECT_FALSE(std::signbit(add->at.y));
  }
}

TEST_F(MapEditorTest, ResizeHandlesBelongToOneSelectedLabelOrShapeAndStopHalfAUnitShort) {
  editor.select(MapEntity::of_room(1));
  EXPECT_FALSE(editor.handle_at({-0.25F, -0.25F}).has_value()) << "rooms have no handles";
  editor.select(test::upstairs_label());
  EXPECT_FALSE(editor.selected_rect().has_value()) << "a label on another level has none";
  editor.select(test::pond_shape());
  // The pond spans (1, -4) to (3, -2); handle 0 is its top-left corner.
  const auto hit = editor.handle_at({1.09F, -3.91F});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->handle, 0);
  // Handle 0 is pulled far past the opposite corner (3, -2), which stays put. The dragged corner
  // stops half a unit before it, at (2.5, -2.5), rather than turning the rectangle over.
  drive.press({1, -4});
  drive.move({7, 7});
  drive.release({7, 7});
  // The middle of the right edge, found where the published pond has it. 5.4 snaps to 5, so the
  // width becomes 5 - 1 = 4 and the height stays 2.
  drive.press({3, -3});
  drive.move({5.4F, -3});
  drive.release({5.4F, -3});
  const std::vector<MutationRequest> expected = {mutation::Resize{test::pond_shape(), {2.5F, -2.5F, 0.5F, 0.5F}},
                                                 mutation::Resize{test::pond_shape(), {1, -4, 4, 2}}};
  EXPECT_EQ(drive.mutations(), expected);

  // Handles run clockwise from the top-left corner, with even numbers on corners and odd ones on
  // edges. An edge handle ignores the other axis: handle 1 taken to (9, 9) leaves x alone and
  // stops the top at 2 - 0.5 = 1.5.
  struct Case {
    int handle;
    Vec2 to;
    Rect expected;
  } rules[] = {{1, {9, 9}, {0, 1.5F, 4, 0.5F}}, {3, {-9, 0}, {0, 0, 0.5F, 2}}, {4, {6, 7}, {0, 0, 6, 7}},
               {7, {1, 5}, {1, 0, 3, 2}}, {6, {-1, 1}, {-1, 0, 5, 1}}};
  for (const auto& r : rules) EXPECT_EQ(resized({0, 0, 4, 2}, r.handle, r.to), r.expected) << r.handle;
}

TEST_F(MapEditorTest, WheelZoomsAroundTheCursorAndRightDragPans) {
  editor.pan = {0, 0};
  drive.send(input::WheelLines{0, 1}, drive.over({0, 0}) + Vec2{100, 0});
  EXPECT_FLOAT_EQ(editor.scale, 44);
  EXPECT_FLOAT_EQ(editor.pan.x, -0.25F);
  // At the smallest scale a further step out changes nothing, so there is no message, yet the
  // wheel event is still captured.
  editor.scale = 2;
  const auto at_limit = drive.send(input::WheelLines{0, -1}, drive.over({0, 0}));
  EXPECT_TRUE(at_limit.captured);
  EXPECT_FALSE(at_limit.message.has_value());
  editor.scale = 40;
  editor.pan = {0, 0};
  const Vec2 start = drive.over({0, 0});
  drive.send(input::Pressed{Button::Right}, start);
  // Pan is held in map units: (40, -20) pixels at scale 40 is (1, -0.5).
  drive.send(input::Moved{}, start + Vec2{40, -20});
  EXPECT_EQ(editor.pan, (Vec2{1, -0.5F}));
  drive.send(input::Released{Button::Right}, start);
  EXPECT_TRUE(std::holds_alternative<gesture::Idle>(drive.state.gesture));
  // A wheel that reports pixels pans instead of zooming, adding (0.5, -0.25) here. The sum also
  // shows that the release back at the start point did not undo the drag.
  drive.send(input::WheelPixels{20, -10}, start);
  EXPECT_EQ(editor.pan, (Vec2{1.5F, -0.75F}));
}

TEST_F(MapEditorTest, HoverReportsRoomsOnceAndEscapeAbandonsAGesture) {
  // Two moves within room 1 give one event, and two over the label give one event with no room, as
  // labels don't count as hovered.
  drive.move({0.1F, 0.1F});
  drive.move({0, 0});
  drive.move({-2.5F, -2.5F});
  drive.move({-2.4F, -2.5F});
  const std::vector<EditorEvent> expected = {event::HoveredChanged{RoomRef{test::area_id(1), 1}},
                                             event::HoveredChanged{std::nullopt}};
  EXPECT_EQ(drive.events, expected);

  drive.events.clear();
  // Empty map, so the press begins a band. Escape is captured while that gesture runs and ignored
  // once nothing is left to abandon.
  drive.press({5, 5});
  EXPECT_TRUE(drive.send(input::EscapePressed{}, std::nullopt).captured);
  drive.release({6, 6});
  EXPECT_TRUE(drive.events.empty()) << "an abandoned band selects nothing";
  EXPECT_FALSE(drive.send(input::EscapePressed{}, std::nullopt).captured);
}

TEST_F(MapEditorTest, CursorShapesFollowTheGestureAndWhatLiesBelow) {
  EditorCanvasState idle;
  // Captures the editor by reference, so the checks after the pond is selected see its handles.
  auto cursor_over = [&](Vec2 m) { return editor.cursor(idle, test::kEditorBounds, drive.over(m)); };
  EXPECT_EQ(cursor_over({0, 0}), CursorShape::Pointer);
  EXPECT_EQ(cursor_over({0.2F, 0}), CursorShape::Crosshair);
  EXPECT_EQ(cursor_over({2, -3}), CursorShape::Pointer);
  EXPECT_EQ(cursor_over({6, 6}), CursorShape::Default);
  EXPECT_EQ(editor.cursor(idle, test::kEditorBounds, std::nullopt), CursorShape::Default);
  editor.select(test::pond_shape());
  // (2, -4) is the middle of the pond's top edge and (1, -2) its bottom-left corner. Both offer
  // resizing because the pond is now the single selection.
  EXPECT_EQ(cursor_over({2, -4}), CursorShape::ResizeVertical);
  EXPECT_EQ(cursor_over({1, -2}), CursorShape::ResizeDiagonalUp);
  // A running pan decides the shape by itself, even with no pointer position over the canvas.
  EditorCanvasState panning{gesture::Panning{}, {}};
  EXPECT_EQ(editor.cursor(panning, test::kEditorBounds, std::nullopt), CursorShape::Grabbing);
}

}  // namespace
}  // namespace korvel::map_widget::map_editor
