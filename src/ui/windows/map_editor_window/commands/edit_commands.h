#pragma once

// The builders of the map editor's edit commands: each reads the atlas
// snapshot and returns the command (forward edit and its undoing), or none
// when there is nothing to act on or nothing would change. They never change
// the map; the window's push_command runs what they build.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/map/map_patches.h"
#include "map_widget/map_editor.h"
#include "ui/windows/map_editor_window/commands/clipboard.h"
#include "ui/windows/map_editor_window/commands/mutation.h"

namespace korvel::mapper {
class AtlasCache;
class AreaCache;
struct ExitCache;
}  // namespace korvel::mapper

namespace korvel::ui::map_editor_window::commands {

// Whether the viewer's copy of the area shows its secrets.
[[nodiscard]] bool secrets_visible(const mapper::AreaCache& area);

// The patch that puts a cached exit back as it is: texts it lacks become
// empty and a missing destination is cleared, so re-applying it also undoes
// what was added since.
[[nodiscard]] map::ExitUpdates exit_updates_from_cache(const mapper::ExitCache& exit);

// The creation records that make a label or shape again; its secret mark
// only where `secrets` (the viewer's copy shows them).
[[nodiscard]] map::LabelArgs label_args_of(const map::Label& label, bool secrets);
[[nodiscard]] map::ShapeArgs shape_args_of(const map::Shape& shape, bool secrets);

[[nodiscard]] std::optional<Command> add_room_tag(const mapper::AtlasCache& atlas, RoomKey room, std::string_view tag);
[[nodiscard]] std::optional<Command> remove_room_tag(const mapper::AtlasCache& atlas, RoomKey room,
                                                     std::string_view tag);
[[nodiscard]] std::optional<Command> set_area_property(const mapper::AtlasCache& atlas, AreaId area, std::string name,
                                                       std::string value);
[[nodiscard]] std::optional<Command> set_room_property(const mapper::AtlasCache& atlas, RoomKey room, std::string name,
                                                       std::string value);
[[nodiscard]] std::optional<Command> delete_area_property(const mapper::AtlasCache& atlas, AreaId area,
                                                          std::string name);
[[nodiscard]] std::optional<Command> delete_room_property(const mapper::AtlasCache& atlas, RoomKey room,
                                                          std::string name);
[[nodiscard]] Command add_default_exit(AreaId area, RoomNumber room);
[[nodiscard]] std::optional<Command> delete_exit(const mapper::AtlasCache& atlas, RoomKey room, const Uuid& exit);
[[nodiscard]] std::optional<Command> bulk_edit_rooms(const mapper::AtlasCache& atlas, AreaId area,
                                                     const map_widget::Selection& selection,
                                                     const map::RoomUpdates& updates);

struct DeletePlan {
  std::optional<Command> command;
  // For the user: what undo will not bring back (the destinations of exits
  // into maps that were not shared with them).
  std::vector<std::string> notices;
};
[[nodiscard]] DeletePlan delete_selection(const mapper::AtlasCache& atlas, AreaId area,
                                          const map_widget::Selection& selection);

struct PastePlan {
  std::optional<Command> command;
  // The pasted rooms' new numbers, in clipboard order.
  std::vector<RoomNumber> rooms;
};
[[nodiscard]] PastePlan paste_clipboard(const mapper::AtlasCache& atlas, AreaId target,
                                        const EntityClipboard& clipboard, std::int32_t level, float dx, float dy);

}  // namespace korvel::ui::map_editor_window::commands
