// The map editor's commands against a real mapper over a storage that keeps
// what it is sent: each edit, its undo and redo, as the window runs them
// (creation steps run on the mapper's thread and folded back in).

#include <algorithm>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"
#include "ui/windows/map_editor_window/editor_fixture.h"

namespace korvel::ui::map_editor_window::commands {
namespace {

using ::testing::HasSubstr;
using EditCommands = MapEditorFixture;

// A stored document with what an undo cannot give back exactly taken out:
// the revision, the new ids of re-created exits, labels and shapes, and
// list order.
map::AreaWithDetails comparable(map::AreaWithDetails doc) {
  doc.area.rev = 0;
  std::ranges::sort(doc.rooms, {}, &map::RoomWithDetails::room_number);
  for (auto& r : doc.rooms) {
    for (auto& e : r.exits) e.id = {};
    std::ranges::sort(r.exits, [](const map::Exit& a, const map::Exit& b) { return a.path < b.path; });
    std::ranges::sort(r.properties, {}, &map::Property::name);
  }
  for (auto& l : doc.labels) l.id = {};
  for (auto& s : doc.shapes) s.id = {};
  std::ranges::sort(doc.properties, {}, &map::Property::name);
  return doc;
}

TEST_F(EditCommands, DeletingARoomAndUndoingItRestoresTheStoredDocument) {
  const auto before = comparable(*backend->stored(kArea));
  const auto other_before = comparable(*backend->stored(kOther));

  auto plan = delete_selection(atlas(), kArea,
                               select({MapEntity::of_room(1), MapEntity::of_label(uuid_of(21)),
                                       MapEntity::of_shape(uuid_of(31))}));
  ASSERT_TRUE(plan.command);
  EXPECT_TRUE(plan.notices.empty());
  push(std::move(plan.command));
  EXPECT_FALSE(area(kArea)->get_room(1));
  EXPECT_TRUE(area(kArea)->labels().empty());
  // The ferry's exit lost its destination with the room.
  EXPECT_FALSE(area(kOther)->get_room(7)->exits[0].to_room_number);

  finish(stack.undo(*mapper));
  EXPECT_EQ(comparable(*backend->stored(kArea)), before);
  EXPECT_EQ(comparable(*backend->stored(kOther)), other_before);
  EXPECT_EQ(area(kOther)->get_room(7)->exits[0].to_room_number, 1);
  const auto restored = area(kArea)->get_room(1);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->exits.size(), 2u);
  const auto& up = *std::ranges::find(restored->exits, mapper::OptionalText("up"), &mapper::ExitCache::path);
  EXPECT_EQ(up.color, "#ff0000");
  EXPECT_EQ(up.style, map::ExitStyle::Dashed);

  // Redo deletes the re-created label and shape by their new ids.
  finish(stack.redo(*mapper));
  EXPECT_FALSE(area(kArea)->get_room(1));
  EXPECT_TRUE(area(kArea)->labels().empty());
  EXPECT_TRUE(area(kArea)->shapes().empty());
  EXPECT_TRUE(backend->stored(kArea)->labels.empty());
}

TEST_F(EditCommands, RepeatedEditsOfOneFieldMergeAndUndoGoesBackBeforeTheFirst) {
  push(set_room_property(atlas(), {kArea, 2}, "depth", "1"));
  push(set_room_property(atlas(), {kArea, 2}, "depth", "2"));
  push(set_room_property(atlas(), {kArea, 2}, "depth", "3"));
  EXPECT_EQ(stack.undo_list().size(), 1u);
  push(set_room_property(atlas(), {kArea, 1}, "price", "9"));
  EXPECT_EQ(stack.undo_list().size(), 2u);

  finish(stack.undo(*mapper));
  EXPECT_EQ(area(kArea)->get_room(1)->get_property("price"), "3");
  finish(stack.undo(*mapper));
  // The room lacked the property: its undo deletes it.
  EXPECT_FALSE(area(kArea)->get_room(2)->get_property("depth"));
  EXPECT_TRUE(std::ranges::none_of(backend->stored(kArea)->rooms, [](const map::RoomWithDetails& r) {
    return std::ranges::any_of(r.properties, [](const map::Property& p) { return p.name == "depth"; });
  }));
  finish(stack.redo(*mapper));
  EXPECT_EQ(area(kArea)->get_room(2)->get_property("depth"), "3");
}

TEST_F(EditCommands, TagsCompareTrimmedAndUpperCased) {
  EXPECT_FALSE(add_room_tag(atlas(), {kArea, 1}, "  inn "));
  EXPECT_FALSE(add_room_tag(atlas(), {kArea, 1}, "   "));
  EXPECT_FALSE(remove_room_tag(atlas(), {kArea, 2}, "inn"));
  auto removal = remove_room_tag(atlas(), {kArea, 1}, " Safe");
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->inverse, std::vector<Mutation>{(mutation::AddRoomTag{"SAFE", kArea, 1})});
}

TEST_F(EditCommands, AnExitIntoAnUnsharedMapIsNotDeletedAloneAndItsRoomsDeletionSaysWhatUndoLoses) {
  mapper->update_exit({kArea, 5}, uuid_of(11), {});  // no such exit: nothing changes
  map::RoomWithDetails stub = room(9, "Pier");
  auto hidden = exit_to(uuid_of(51), map::ExitDirection::North, std::nullopt, std::nullopt);
  hidden.to_unknown = true;
  stub.exits = {hidden};
  mapper->upsert_rooms(kArea, {{9, {}}});
  ASSERT_TRUE(drained());
  // The storage's own record of such an exit comes in through a load.
  auto doc = *backend->stored(kArea);
  std::ranges::find(doc.rooms, 9, &map::RoomWithDetails::room_number)->exits = {hidden};
  backend->put_area(doc);
  load();

  test::LogCapture log;
  EXPECT_FALSE(delete_exit(atlas(), {kArea, 9}, uuid_of(51)));
  EXPECT_THAT(log.text(), HasSubstr("refusing to delete exit"));
  const auto plan = delete_selection(atlas(), kArea, select({MapEntity::of_room(9)}));
  ASSERT_TRUE(plan.command);
  ASSERT_EQ(plan.notices.size(), 1u);
  EXPECT_THAT(plan.notices[0], HasSubstr("Room 9"));
}

TEST_F(EditCommands, PasteNumbersRoomsAfterTheHighestWithinOneAreaAndKeepsThemElsewhere) {
  EntityClipboard clip;
  clip.source_area = kArea;
  for (RoomNumber n : {1, 2}) {
    RoomClip r;
    r.room_number = n;
    r.title = "Copy " + std::to_string(n);
    clip.rooms.push_back(r);
  }
  // Room 1 leads to room 2 (pasted) and to room 5 (not pasted) and into
  // the other area (loaded).
  clip.rooms[0].exits = {ExitClip{.from_direction = map::ExitDirection::East, .to_room_number = 2},
                         ExitClip{.from_direction = map::ExitDirection::West, .to_room_number = 5},
                         ExitClip{.from_direction = map::ExitDirection::Down, .to_area_id = kOther,
                                  .to_room_number = 7}};
  map::LabelArgs label;
  label.text = "Copied";
  label.level = 4;
  clip.labels = {label};

  auto same = paste_clipboard(atlas(), kArea, clip, 2, 1.0F, 0.0F);
  EXPECT_EQ(same.rooms, (std::vector<RoomNumber>{6, 7}));
  push(std::move(same.command));
  auto again = paste_clipboard(atlas(), kArea, clip, 2, 1.0F, 0.0F);
  EXPECT_EQ(again.rooms, (std::vector<RoomNumber>{8, 9}));
  push(std::move(again.command));

  const auto pasted = area(kArea)->get_room(6);
  ASSERT_TRUE(pasted);
  ASSERT_EQ(pasted->exits.size(), 3u);
  EXPECT_EQ(pasted->exits[0].to_room_number, 7);
  EXPECT_FALSE(pasted->exits[1].to_room_number);
  EXPECT_EQ(pasted->exits[2].to_area_id, kOther);
  EXPECT_EQ(pasted->x, 1.0F);
  // Labels take the shown level within one area.
  EXPECT_EQ(std::ranges::count(area(kArea)->labels(), 2, &map::Label::level), 2);

  // Into the other area the numbers stay where they are free.
  auto elsewhere = paste_clipboard(atlas(), kOther, clip, 0, 0.0F, 0.0F);
  EXPECT_EQ(elsewhere.rooms, (std::vector<RoomNumber>{1, 2}));

  // Undo removes the pasted rooms and the label by the id it was given.
  finish(stack.undo(*mapper));
  EXPECT_FALSE(area(kArea)->get_room(8));
  EXPECT_EQ(area(kArea)->labels().size(), 2u);
}

TEST_F(EditCommands, UndoWaitsForCreationsAndALateAnswerStillGetsItsFollowUp) {
  push(set_area_property(atlas(), kArea, "zone", "north"));
  Command exit = add_default_exit(kArea, 2);
  const auto steps = stack.push(*mapper, std::move(exit));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_FALSE(stack.can_undo());
  EXPECT_TRUE(stack.undo(*mapper).empty());
  EXPECT_EQ(stack.undo_list().size(), 2u);
  finish(steps);
  EXPECT_TRUE(stack.can_undo());
  finish(stack.undo(*mapper));
  EXPECT_TRUE(area(kArea)->get_room(2)->exits.empty());

  // An exit whose command the history dropped still gets its colour.
  auto copy = paste_clipboard(atlas(), kArea,
                              EntityClipboard{{RoomClip{.room_number = 1,
                                                        .exits = {ExitClip{.color = "#00ff00"}}}},
                                              {},
                                              {},
                                              kArea},
                              0, 0, 0);
  const auto paste_steps = stack.push(*mapper, std::move(*copy.command));
  stack.clear();
  finish(paste_steps);
  const auto room = area(kArea)->get_room(copy.rooms[0]);
  ASSERT_EQ(room->exits.size(), 1u);
  EXPECT_EQ(room->exits[0].color, "#00ff00");
}

TEST_F(EditCommands, TheHistoryKeepsTheNewestHundred) {
  for (int i = 0; i < 105; ++i) {
    push(set_area_property(atlas(), kArea, "n" + std::to_string(i), "v"));
  }
  EXPECT_EQ(stack.undo_list().size(), kUndoLimit);
  EXPECT_EQ(stack.undo_list().front().seq, 5u);
  finish(stack.undo(*mapper));
  push(set_area_property(atlas(), kArea, "last", "v"));
  EXPECT_TRUE(stack.redo_list().empty());
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::commands
