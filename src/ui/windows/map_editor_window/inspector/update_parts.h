#pragma once

// What the inspector's update, its field commits and its secret marks share
// inside the window; not for other callers.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::inspector_parts {

using inspector::EditField;

// The one selected room, with the shown area.
[[nodiscard]] std::optional<map::RoomKey> single_room(const Model& model);

// Each builds the field's command (forward patch as given, inverse from
// the map) for the single selected entity and pushes it.
[[nodiscard]] Update commit_room_field(Model& model, EditField field, map::RoomUpdates forward);
[[nodiscard]] Update commit_label_field(Model& model, EditField field, map::LabelUpdates forward);
[[nodiscard]] Update commit_shape_field(Model& model, EditField field, map::ShapeUpdates forward);
[[nodiscard]] Update commit_exit_field(Model& model, std::size_t row, EditField field,
                                       const std::function<void(map::ExitUpdates&)>& setter);

// A text kept as typed until the action that takes it (an Add, an Enter).
[[nodiscard]] inline Update keep_typed(std::string& buffer, std::string text) {
  buffer = std::move(text);
  return Update::none();
}

// The text without the white space around it.
[[nodiscard]] std::string trimmed(std::string_view text);

}  // namespace korvel::ui::map_editor_window::inspector_parts
