#include "ui/windows/map_editor_window/editor_fixture.h"

#include <utility>

namespace korvel::ui::map_editor_window::commands {

void MapEditorFixture::SetUp() {
  // Area 1: room 1 with tags, properties, two exits (one to room 2, one
  // with a colour and a style) and a label and a shape beside it.
  map::RoomWithDetails one = room(1, "Gate");
  one.tags = {"INN", "SAFE"};
  one.properties = {{"smell", "smoke", false}, {"price", "3", false}};
  auto east = exit_to(uuid_of(11), map::ExitDirection::East, kArea, 2);
  east.path = "east";
  auto up = exit_to(uuid_of(12), map::ExitDirection::Up, std::nullopt, std::nullopt);
  up.path = "up";
  up.color = "#ff0000";
  up.style = map::ExitStyle::Dashed;
  one.exits = {east, up};
  map::AreaWithDetails a = area_doc(1, {one, room(2, "Road"), room(5, "Well")});
  map::Label label;
  label.id = uuid_of(21);
  label.text = "Town";
  label.x = 3;
  a.labels = {label};
  map::Shape shape;
  shape.id = uuid_of(31);
  shape.width = 4;
  a.shapes = {shape};
  backend->put_area(a);
  // Area 2: room 7 leads into room 1 of area 1.
  map::RoomWithDetails seven = room(7, "Ferry");
  auto west = exit_to(uuid_of(41), map::ExitDirection::West, kArea, 1);
  west.path = "ferry";
  seven.exits = {west};
  backend->put_area(area_doc(2, {seven}));
  start();
  load();
}

void MapEditorFixture::finish(const std::vector<CreationStep>& steps) {
  for (const CreationStep& step : steps) stack.resolve(*mapper, run(run_creation_step(*mapper, step)));
  ASSERT_TRUE(drained());
}

void MapEditorFixture::push(std::optional<Command> command) {
  ASSERT_TRUE(command);
  finish(stack.push(*mapper, std::move(*command)));
}

}  // namespace korvel::ui::map_editor_window::commands
