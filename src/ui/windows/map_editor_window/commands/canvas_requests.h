#pragma once

// The commands of the canvas's edit requests (moving the selection, placing
// rooms, labels and shapes, connecting rooms, resizing) and of the level
// moves of the selection, each with its undoing. What the window does with
// the selection afterwards travels beside the command.

#include <cstdint>
#include <optional>

#include "map_widget/map_editor.h"
#include "ui/windows/map_editor_window/commands/mutation.h"

namespace korvel::mapper {
class AtlasCache;
}

namespace korvel::ui::map_editor_window::commands {

struct RequestPlan {
  std::optional<Command> command;
  // The selection becomes exactly this room (a placed or connected room).
  std::optional<RoomNumber> select_room;
  // Labels and shapes: the selection empties now and takes the new entity
  // once its creation answers.
  bool select_created = false;
  bool resync = true;
};

// `level` is the canvas's shown level: new entities go there.
[[nodiscard]] RequestPlan plan_request(const mapper::AtlasCache& atlas, AreaId area, std::int32_t level,
                                       const map_widget::Selection& selection,
                                       const map_widget::map_editor::MutationRequest& request);

// The selected rooms, labels and shapes moved `delta` levels up (or down).
[[nodiscard]] std::optional<Command> shift_selection_level(const mapper::AtlasCache& atlas, AreaId area,
                                                           const map_widget::Selection& selection,
                                                           std::int32_t delta);

}  // namespace korvel::ui::map_editor_window::commands
