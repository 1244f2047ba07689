// The canvas's edit requests and the level moves of the selection, run as
// the window runs them: the command pushed, its creations answered, undone.

#include <gtest/gtest.h>

#include "ui/windows/map_editor_window/commands/canvas_requests.h"
#include "ui/windows/map_editor_window/editor_fixture.h"

namespace korvel::ui::map_editor_window::commands {
namespace {

namespace request = map_widget::map_editor::mutation;
using CanvasRequests = MapEditorFixture;

// Each request goes through plan_request, which only builds the command, then through the
// fixture's push, which applies it, runs its creation steps and drains the mapper, so the area can
// be read on the next line. The false at the end of CreateExit asks for the way back as well: room
// 2 gets the North exit and room 5 a South one.
TEST_F(CanvasRequests, ConnectingTwoRoomsMakesBothExitsInOneStepAndUndoRemovesBoth) {
  const auto plan = plan_request(atlas(), kArea, 0, {},
                                 request::CreateExit{2, map::ExitDirection::North, map::ExitDirection::South,
                                                     map_widget::ExitTarget{map::RoomNumber{5}}, false});
  push(plan.command);
  // Both exits share one history entry, which is why the single undo below has to clear both
  // rooms.
  EXPECT_EQ(stack.undo_list().size(), 1u);
  ASSERT_EQ(area(kArea)->get_room(2)->exits.size(), 1u);
  EXPECT_EQ(area(kArea)->get_room(2)->exits[0].to_room_number, 5);
  ASSERT_EQ(area(kArea)->get_room(5)->exits.size(), 1u);
  EXPECT_EQ(area(kArea)->get_room(5)->exits[0].from_direction, map::ExitDirection::South);
  finish(stack.undo(*mapper));
  EXPECT_TRUE(area(kArea)->get_room(2)->exits.empty());
  EXPECT_TRUE(area(kArea)->get_room(5)->exits.empty());
}

TEST_F(CanvasRequests, AnExitIntoEmptySpaceMakesTheRoomAndUndoTakesBothAway) {
  const auto plan = plan_request(atlas(), kArea, 3, {},
                                 request::CreateExit{2, map::ExitDirection::East, map::ExitDirection::West,
                                                     map_widget::ExitTarget{map_widget::Vec2{4, 1}}, true});
  // The fixture's rooms are 1, 2 and 5, so the new one is numbered 6, after the highest; the free
  // 3 and 4 are not used. The plan knows the number before anything is pushed.
  EXPECT_EQ(plan.select_room, 6);
  push(plan.command);
  const auto made = area(kArea)->get_room(6);
  ASSERT_TRUE(made);
  // The level comes from the third argument of plan_request, as the request itself carries only a
  // position.
  EXPECT_EQ(made->level, 3);
  EXPECT_EQ(area(kArea)->get_room(2)->exits.at(0).to_room_number, 6);
  finish(stack.undo(*mapper));
  EXPECT_FALSE(area(kArea)->get_room(6));
  EXPECT_TRUE(area(kArea)->get_room(2)->exits.empty());
}

TEST_F(CanvasRequests, MovesResizesAndLevelShiftsChangeOnlyWhatTheySay) {
  // Room 99 is not in the area. The plan drops it, so the single upsert below holds two rooms, not
  // three.
  const Selection rooms = select({MapEntity::of_room(1), MapEntity::of_room(2), MapEntity::of_room(99)});
  auto move = plan_request(atlas(), kArea, 0, rooms, request::MoveSelection{{1, -2}});
  ASSERT_TRUE(move.command);
  ASSERT_EQ(move.command->forward.size(), 1u);
  EXPECT_EQ(std::get<mutation::UpsertRooms>(move.command->forward[0]).rooms.size(), 2u);
  push(move.command);
  EXPECT_EQ(area(kArea)->get_room(1)->y, -2.0F);

  // A room cannot be resized: the plan comes back without a command, and nothing is pushed.
  EXPECT_FALSE(plan_request(atlas(), kArea, 0, {},
                            request::Resize{MapEntity::of_room(1), {0, 0, 5, 5}})
                   .command);
  auto resize = plan_request(atlas(), kArea, 0, {}, request::Resize{MapEntity::of_label(uuid_of(21)), {1, 1, 8, 2}});
  push(resize.command);
  EXPECT_EQ(area(kArea)->labels().at(0).width, 8.0F);

  push(shift_selection_level(atlas(), kArea, select({MapEntity::of_room(2), MapEntity::of_shape(uuid_of(31))}), 1));
  EXPECT_EQ(area(kArea)->get_room(2)->level, 1);
  EXPECT_EQ(area(kArea)->shapes().at(0).level, 1);
  EXPECT_FALSE(shift_selection_level(atlas(), kArea, {}, 1));

  // One undo for each of the three pushes above: the move, the resize and the level shift. A push
  // added to this test needs another round here.
  for (int i = 0; i < 3; ++i) finish(stack.undo(*mapper));
  EXPECT_EQ(area(kArea)->get_room(1)->y, 0.0F);
  EXPECT_EQ(area(kArea)->get_room(2)->level, 0);
  EXPECT_EQ(area(kArea)->labels().at(0).width, 0.0F);
}

TEST_F(CanvasRequests, ANewLabelTakesTheFixedLookAndItsNewIdOnceStored) {
  const auto plan = plan_request(atlas(), kArea, 2, {}, request::CreateLabel{{1, 2, 3, 4}});
  EXPECT_TRUE(plan.select_created);
  ASSERT_TRUE(plan.command);
  // Pushed by hand, because the fixture's push keeps the outcome to itself and the new label's id
  // is in it.
  const auto steps = stack.push(*mapper, *plan.command);
  ASSERT_EQ(steps.size(), 1u);
  const Outcome outcome = run(run_creation_step(*mapper, steps[0]));
  const auto* created = std::get_if<outcome::LabelCreated>(&outcome);
  ASSERT_TRUE(created);
  ASSERT_TRUE(std::holds_alternative<Uuid>(created->result));
  // The history must learn the id before the undo below, which deletes the label by it.
  stack.resolve(*mapper, outcome);
  const auto& labels = area(kArea)->labels();
  const auto it = std::ranges::find(labels, std::get<Uuid>(created->result), &map::Label::id);
  ASSERT_NE(it, labels.end());
  EXPECT_EQ(it->text, "Label");
  EXPECT_EQ(it->font_size, 16);
  EXPECT_EQ(it->level, 2);
  finish(stack.undo(*mapper));
  // The label left is the fixture's own.
  EXPECT_EQ(area(kArea)->labels().size(), 1u);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::commands
