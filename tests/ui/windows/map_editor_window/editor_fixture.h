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
  // Out of line (editor_fixture.cc), compiled once for every test of the
  // editor's commands and window.
  void SetUp() override;

  const mapper::AtlasCache& atlas() { return *(held_ = mapper->get_current_atlas()); }

  // What the window does with the steps a push, undo or redo returns.
  void finish(const std::vector<CreationStep>& steps);
  void push(std::optional<Command> command);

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
