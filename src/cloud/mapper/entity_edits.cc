// Edits of an area's header and properties, and of exits, labels and
// shapes. Each counts its pending write before it publishes (see
// PendingWrites), publishes, and queues one operation.

#include <algorithm>

#include "cloud/map/color/css_color.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper {

namespace {

// The cached exit merged with a patch: a new destination area or room
// drops what was known of an unknown or foreign destination, a new arrival
// direction alone keeps it; an unreadable colour keeps the drawn colour.
ExitCache merge_exit(ExitCache exit, map::ExitUpdates u) {
  if (u.path) exit.path = std::move(u.path);
  if (u.command) exit.command = std::move(u.command);
  if (u.color) {
    // The text is parsed before the next statement moves it away. It is stored even when it does
    // not parse, so color and parsed_color can then disagree.
    if (auto parsed = map::color::parse_css_color(*u.color)) exit.parsed_color = *parsed;
    exit.color = std::move(u.color);
  }
  if (u.weight) exit.weight = *u.weight;
  if (u.is_hidden) exit.is_hidden = *u.is_hidden;
  if (u.is_closed) exit.is_closed = *u.is_closed;
  if (u.is_locked) exit.is_locked = *u.is_locked;
  if (u.is_secret) exit.is_secret = *u.is_secret;
  if (u.style) exit.style = *u.style;
  if (u.from_direction) exit.from_direction = *u.from_direction;
  // A direction alone does not count as a new target.
  const bool new_target = u.to_area_id.has_value() || u.to_room_number.has_value();
  // Clearing wins over any destination in the same patch: with clear_to and to_room_number 7 both
  // set, the exit ends with no destination at all.
  if (u.clear_to) {
    exit.to_area_id.reset();
    exit.to_room_number.reset();
    exit.to_direction.reset();
  } else {
    if (u.to_area_id) exit.to_area_id = u.to_area_id;
    // Area and room merge separately. An exit to room 4 of some area, patched with to_room_number
    // 9 alone, leads to room 9 of that same area.
    if (u.to_room_number) exit.to_room_number = u.to_room_number;
    if (u.to_direction) exit.to_direction = u.to_direction;
  }
  if (u.clear_to || new_target) {
    exit.to_area_token.reset();
    exit.to_unknown = false;
  }
  return exit;
}

// The pointer leads into room.exits, so it is good only while the caller keeps the room alive;
// null when no exit has the id.
const ExitCache* find_exit(const RoomCache& room, const Uuid& id) {
  const auto it = std::ranges::find(room.exits, id, &ExitCache::id);
  return it == room.exits.end() ? nullptr : &*it;
}

}  // namespace

// The name is copied once for the snapshot and once for the operation, so nothing queued depends
// on the caller's buffer after the return.
void Mapper::rename_area(AreaId area, std::string_view name) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.renamed(std::string(name))); });
  });
  in.operations.send_counted(op::RenameArea{std::string(name), area});
}

// An empty atlas is passed on as it is, to the snapshot and to the operation alike.
void Mapper::move_area_to_atlas(AreaId area, std::optional<map::AtlasId> atlas) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.moved_to_atlas(atlas)); });
  });
  in.operations.send_counted(op::MoveAreaToAtlas{atlas, area});
}

void Mapper::delete_area(AreaId area) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    // An area the snapshot does not hold leaves the current atlas in place, yet the deletion is
    // still queued for the storage.
    return current->get_area(area) ? share(current->delete_area(area)) : current;
  });
  in.operations.send_counted(op::DeleteArea{area});
}

// The callback reads name and value by reference, so they may be moved into the operation only
// after the update has returned. Moving them earlier would publish a property with emptied
// strings.
void Mapper::set_area_property(AreaId area, std::string name, std::string value) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.with_property(name, value)); });
  });
  in.operations.send_counted(op::SetAreaProperty{std::move(name), std::move(value), area});
}

// As in set_area_property, the name is moved only once the callback is done with it.
void Mapper::delete_area_property(AreaId area, std::string name) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.without_property(name)); });
  });
  in.operations.send_counted(op::DeleteAreaProperty{std::move(name), area});
}

// The room is needed only to find the cached exit; the operation names the exit by area and id.
// When the room or the exit is not in the snapshot, the callback gives no new area, but the patch
// is queued all the same.
void Mapper::update_exit(RoomKey room, Uuid exit, map::ExitUpdates updates) const {
  Inner& in = *inner_;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& a) -> std::optional<AreaCache> {
      const RoomPtr r = a.get_room(room.room_number);
      const ExitCache* old = r ? find_exit(*r, exit) : nullptr;
      if (old == nullptr) return std::nullopt;
      // merge_exit takes both arguments by value, so the published exit stays untouched and
      // updates is still whole when it is moved into the operation below.
      auto next = a.upsert_exit(room.room_number, merge_exit(*old, updates));
      if (!next) return std::nullopt;
      return std::move(*next);
    });
  });
  in.operations.send_counted(op::UpdateExit{std::move(updates), room.area_id, exit});
}

// Published rooms are const and may be shared with other snapshots, so the exit is removed from a
// copy, which then replaces the room. An id the room does not have removes nothing, though the
// copy is still put in.
void Mapper::delete_exit(RoomKey room, Uuid exit) const {
  Inner& in = *inner_;
  in.pending_writes->add(room.area_id);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, room.area_id, [&](const AreaCache& a) -> std::optional<AreaCache> {
      const RoomPtr r = a.get_room(room.room_number);
      if (!r) return std::nullopt;
      RoomCache copy = *r;
      std::erase_if(copy.exits, [&](const ExitCache& e) { return e.id == exit; });
      // visible_exits is derived from exits, so it must be computed again after the removal or it
      // could go on showing the deleted exit.
      copy.visible_exits = visible_exits_of(copy.exits);
      return a.upsert_room_cache(room.room_number, std::make_shared<const RoomCache>(std::move(copy)));
    });
  });
  in.operations.send_counted(op::DeleteExit{room.area_id, exit});
}

// A patch holds only changes and cannot make a label by itself, so an id without a cached label
// gives no new area. The operation carries the patch, not the merged label.
void Mapper::update_label(AreaId area, Uuid label, map::LabelUpdates updates) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) -> std::optional<AreaCache> {
      const auto it = std::ranges::find(a.labels(), label, &map::Label::id);
      if (it == a.labels().end()) return std::nullopt;
      return a.upsert_label(label, updates.apply(*it));
    });
  });
  in.operations.send_counted(op::UpdateLabel{std::move(updates), area, label});
}

// The id goes to without_label with no lookup first, and the deletion is queued whether or not the
// snapshot had the label.
void Mapper::delete_label(AreaId area, Uuid label) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.without_label(label)); });
  });
  in.operations.send_counted(op::DeleteLabel{area, label});
}

// Works as update_label does: the patch is applied to the cached shape to form a whole new one,
// and is moved into the operation only afterwards.
void Mapper::update_shape(AreaId area, Uuid shape, map::ShapeUpdates updates) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) -> std::optional<AreaCache> {
      const auto it = std::ranges::find(a.shapes(), shape, &map::Shape::id);
      if (it == a.shapes().end()) return std::nullopt;
      return a.upsert_shape(shape, updates.apply(*it));
    });
  });
  in.operations.send_counted(op::UpdateShape{std::move(updates), area, shape});
}

// Only the area and the shape's id are queued, so the operation does not depend on what the
// snapshot held.
void Mapper::delete_shape(AreaId area, Uuid shape) const {
  Inner& in = *inner_;
  in.pending_writes->add(area);
  in.atlas.update([&](const AtlasPtr& current) {
    return replace_area(current, area, [&](const AreaCache& a) { return std::optional(a.without_shape(shape)); });
  });
  in.operations.send_counted(op::DeleteShape{area, shape});
}

}  // namespace korvel::mapper
