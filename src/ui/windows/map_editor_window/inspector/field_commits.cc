// The field commits of the inspector: one command per accepted edit, its
// inverse read from the map, keyed so that a run of edits of one field is
// one undo step.

#include "ui/windows/map_editor_window/inspector/update_parts.h"

#include <vector>

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/commands/edit_commands.h"

namespace korvel::ui::map_editor_window {

namespace {

using inspector::EditField;
using map_widget::MapEntity;

mapper::AtlasPtr atlas_of(const Model& m) { return m.mapper.get_current_atlas(); }

// Gives the area and id only when an area is open and exactly one entity, of the wanted kind, is
// selected; otherwise nothing. Labels and shapes are found by this id, rooms by number in
// single_room.
std::optional<std::pair<map::AreaId, commands::Uuid>> single_of(const Model& m, MapEntity::Kind kind) {
  if (!m.editor.area) return std::nullopt;
  const auto one = m.editor.selection.single();
  if (!one || one->kind != kind) return std::nullopt;
  return std::pair{*m.editor.area, one->id};
}

// A key joins the edited entity with the kind of edit, so a title edit and a color edit of the
// same room get different keys, as do color edits of two exits.
commands::MergeKey key(decltype(commands::MergeKey::target) target, EditField field) {
  return commands::MergeKey{std::move(target), static_cast<std::uint8_t>(field), std::nullopt};
}

// The label or shape of that id in the area's list (the last, were there
// two).
template <class Item>
const Item* item_of(const std::vector<Item>& items, const commands::Uuid& id) {
  // The result points into the caller's list, or is null if the id is not there, so the area that
  // owns the list must be kept while it is used.
  const Item* found = nullptr;
  for (const Item& item : items) {
    if (item.id == id) found = &item;
  }
  return found;
}

// Bounds are one undo step: a patch of one of them carries all four, and
// its inverse the item's four.
template <class Updates, class Item>
void bounds_of(Updates& forward, Updates& inverse, const Item& item, bool whole) {
  // Fills only the bounds that the edit left unset, and must run before the inverse is taken. For
  // an item at 10, 20 sized 30 by 40, setting x to 15 gives a forward patch of 15, 20, 30, 40 and
  // an inverse of 10, 20, 30, 40. Without whole, only the bounds present in forward are reversed.
  if (whole) {
    if (!forward.x) forward.x = item.x;
    if (!forward.y) forward.y = item.y;
    if (!forward.width) forward.width = item.width;
    if (!forward.height) forward.height = item.height;
  }
  if (forward.x) inverse.x = item.x;
  if (forward.y) inverse.y = item.y;
  if (forward.width) inverse.width = item.width;
  if (forward.height) inverse.height = item.height;
}

commands::Command keyed(std::vector<commands::Mutation> forward, std::vector<commands::Mutation> inverse,
                        commands::MergeKey k) {
  commands::Command c = commands::make_command(std::move(forward), std::move(inverse));
  c.merge_key = std::move(k);
  return c;
}


}  // namespace

namespace inspector_parts {

// Separate from single_of because a room is addressed by its number within the area and not by an
// id.
std::optional<map::RoomKey> single_room(const Model& m) {
  if (!m.editor.area) return std::nullopt;
  const auto one = m.editor.selection.single();
  if (!one || one->kind != MapEntity::Kind::Room) return std::nullopt;
  return map::RoomKey{*m.editor.area, one->room};
}

}  // namespace inspector_parts

std::optional<std::pair<map::AreaId, commands::Uuid>> selected_label_id(const Model& m) {
  return single_of(m, MapEntity::Kind::Label);
}
std::optional<std::pair<map::AreaId, commands::Uuid>> selected_shape_id(const Model& m) {
  return single_of(m, MapEntity::Kind::Shape);
}

namespace inspector_parts {

// Fields that share one undo step carry each other's values, so the
// merged step's undo puts back all of them, not only the last one typed.
Update commit_room_field(Model& m, EditField field, map::RoomUpdates forward) {
  // No single selected room means there is nothing to commit. A selected room that the snapshot
  // does not hold takes another way out below: push_command is called without a command.
  const auto room = single_room(m);
  if (!room) return Update::none();
  const mapper::AtlasPtr atlas = atlas_of(m);
  const mapper::AreaPtr area = atlas->get_area(room->area_id);
  const mapper::RoomPtr cached = area ? area->get_room(room->room_number) : nullptr;
  if (!cached) return push_command(m, std::nullopt);
  // Has to come before the inverse is built, which copies only what forward contains. For a room
  // at 3, 4, setting X to 5 gives a forward patch of 5, 4 and an inverse of 3, 4.
  if (field == EditField::Position) {
    if (!forward.x) forward.x = cached->x;
    if (!forward.y) forward.y = cached->y;
  }
  map::RoomUpdates inverse;
  // The inverse names exactly the fields that forward names, so undo leaves the others alone. A
  // field added to RoomUpdates needs a line here, or undo would not restore it.
  if (forward.title) inverse.title = cached->title;
  if (forward.description) inverse.description = cached->description;
  if (forward.level) inverse.level = cached->level;
  if (forward.x) inverse.x = cached->x;
  if (forward.y) inverse.y = cached->y;
  if (forward.color) inverse.color = cached->color;
  const map::AreaId id = room->area_id;
  const map::RoomNumber n = room->room_number;
  return push_command(m, keyed({commands::mutation::UpsertRooms{id, {{n, std::move(forward)}}}},
                               {commands::mutation::UpsertRooms{id, {{n, std::move(inverse)}}}},
                               key(commands::MergeKey::Room{*room}, field)));
}

Update commit_label_field(Model& m, EditField field, map::LabelUpdates forward) {
  const auto target = selected_label_id(m);
  if (!target) return Update::none();
  const mapper::AreaPtr area = atlas_of(m)->get_area(target->first);
  // The pointer leads into the area's label list, so area has to stay in scope until the inverse
  // has been filled.
  const map::Label* label = area ? item_of(area->labels(), target->second) : nullptr;
  if (label == nullptr) return push_command(m, std::nullopt);
  map::LabelUpdates inverse;
  // Runs first because it may add bounds to forward as well as fill the inverse; forward is moved
  // away only in the final call.
  bounds_of(forward, inverse, *label, field == EditField::Bounds);
  if (forward.text) inverse.text = label->text;
  if (forward.color) inverse.color = label->color;
  if (forward.background_color) inverse.background_color = label->background_color;
  if (forward.font_size) inverse.font_size = label->font_size;
  if (forward.font_weight) inverse.font_weight = label->font_weight;
  if (forward.horizontal_alignment) inverse.horizontal_alignment = label->horizontal_alignment;
  if (forward.vertical_alignment) inverse.vertical_alignment = label->vertical_alignment;
  const auto ref = commands::EntityRef::id(target->second);
  return push_command(m, keyed({commands::mutation::UpdateLabel{std::move(forward), ref, target->first}},
                               {commands::mutation::UpdateLabel{std::move(inverse), ref, target->first}},
                               key(commands::MergeKey::Label{target->first, target->second}, field)));
}

Update commit_shape_field(Model& m, EditField field, map::ShapeUpdates forward) {
  const auto target = selected_shape_id(m);
  if (!target) return Update::none();
  const mapper::AreaPtr area = atlas_of(m)->get_area(target->first);
  const map::Shape* shape = area ? item_of(area->shapes(), target->second) : nullptr;
  if (shape == nullptr) return push_command(m, std::nullopt);
  map::ShapeUpdates inverse;
  bounds_of(forward, inverse, *shape, field == EditField::Bounds);
  // The shape's own colors may be absent, but an unset member in the inverse would mean that the
  // color was not part of the edit. value_or keeps the member set, so undo still addresses the
  // color.
  if (forward.background_color) inverse.background_color = shape->background_color.value_or("");
  if (forward.stroke_color) inverse.stroke_color = shape->stroke_color.value_or("");
  if (forward.shape_type) inverse.shape_type = shape->shape_type;
  if (forward.border_radius) inverse.border_radius = shape->border_radius;
  if (forward.stroke_width) inverse.stroke_width = shape->stroke_width;
  const auto ref = commands::EntityRef::id(target->second);
  return push_command(m, keyed({commands::mutation::UpdateShape{std::move(forward), ref, target->first}},
                               {commands::mutation::UpdateShape{std::move(inverse), ref, target->first}},
                               key(commands::MergeKey::Shape{target->first, target->second}, field)));
}

// Both patches carry the whole exit, so undoing a merged step restores
// every field the step touched.
Update commit_exit_field(Model& m, std::size_t row, EditField field,
                         const std::function<void(map::ExitUpdates&)>& setter) {
  const auto room = single_room(m);
  if (!room || row >= m.inspector.exits.size()) return Update::none();
  // The row index is turned into the exit's id at once; from here on the id finds the exit in the
  // map and identifies it in the command and the merge key.
  const commands::Uuid exit_id = m.inspector.exits[row].id;
  const mapper::AreaPtr area = atlas_of(m)->get_area(room->area_id);
  const mapper::RoomPtr cached = area ? area->get_room(room->room_number) : nullptr;
  const mapper::ExitCache* exit = nullptr;
  if (cached) {
    for (const mapper::ExitCache& e : cached->exits) {
      if (e.id == exit_id) exit = &e;
    }
  }
  if (exit == nullptr) return push_command(m, std::nullopt);
  map::ExitUpdates inverse = commands::exit_updates_from_cache(*exit);
  // Starts as a copy of the exit's present values, so the setter changes just its own members and
  // can also reset one to mean none.
  map::ExitUpdates forward = inverse;
  setter(forward);
  // Set when the setter leaves no room, area or direction, because unset members alone do not say
  // that a destination is to be removed. An exit that still has an area gives false. One into an
  // unshared map also gives false, since its missing members do not mean that it leads nowhere.
  forward.clear_to = !forward.to_room_number && !forward.to_area_id && !forward.to_direction && !exit->to_unknown;
  const auto ref = commands::EntityRef::id(exit_id);
  return push_command(
      m, keyed({commands::mutation::UpdateExit{std::move(forward), ref, room->area_id, room->room_number}},
               {commands::mutation::UpdateExit{std::move(inverse), ref, room->area_id, room->room_number}},
               key(commands::MergeKey::Exit{room->area_id, exit_id}, field)));
}


}  // namespace inspector_parts

}  // namespace korvel::ui::map_editor_window
