#pragma once

// A mapper over a storage that keeps what it is sent, loaded with two small
// areas, and a command stack run as a map editor window runs it: creation
// steps on the mapper's thread, their outcomes folded back in.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/mapper/mapper_harness.h"
#include "ui/windows/map_editor_window/commands/command_stack.h"
#include "ui/windows/map_editor_window/commands/run_step.h"

namespace korvel::ui::map_editor_window::commands {

using map_widget::MapEntity;
using map_widget::Selection;
using mapper::area_doc;
using mapper::area_id;
using mapper::room;
using mapper::uuid_of;

inline map::Exit exit_to(const Uuid& id, map::ExitDirection from, std::optional<AreaId> area,
                  std::optional<RoomNumber> to) {
  map::Exit e;
  e.id = id;
  e.from_direction = from;
  e.to_area_id = area;
  e.to_room_number = to;
  return e;
}

class MapEditorFixture : public mapper::MapperHarness {
 protected:
  void SetUp() override {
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

  const mapper::AtlasCache& atlas() { return *(held_ = mapper->get_current_atlas()); }

  // What the window does with the steps a push, undo or redo returns.
  void finish(const std::vector<CreationStep>& steps) {
    for (const CreationStep& step : steps) stack.resolve(*mapper, run(run_creation_step(*mapper, step)));
    ASSERT_TRUE(drained());
  }
  void push(std::optional<Command> command) {
    ASSERT_TRUE(command);
    finish(stack.push(*mapper, std::move(*command)));
  }

  Selection select(std::vector<MapEntity> entities) {
    Selection s;
    for (const auto& e : entities) s.insert(e);
    return s;
  }

  const AreaId kArea = area_id(1);
  const AreaId kOther = area_id(2);
  CommandStack stack;
  mapper::AtlasPtr held_;
};

}  // namespace korvel::ui::map_editor_window::commands
