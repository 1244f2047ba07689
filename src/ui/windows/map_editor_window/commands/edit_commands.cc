/*
 * Turns one edit of the map into a Command by reading the atlas snapshot and recording, beside the
 * forward mutations, the inverse ones built from the values found there. The usual path is to look
 * the target up, give up with no command if it is gone, copy the old values, then hand both lists
 * to make_command. Exits, labels and shapes that a command deletes or creates are named by slot,
 * because undo and redo give them new ids; deletions fill those slots with the present ids at
 * once. List order matters: rooms come before the tags, properties and exits that belong to them.
 * Only the two property setters attach a merge key.
 */
#include "ui/windows/map_editor_window/commands/edit_commands.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/log.h"
#include "cloud/map/room_tag.h"
#include "cloud/mapper/atlas_cache.h"

namespace korvel::ui::map_editor_window::commands {

namespace {

using map_widget::MapEntity;
using mapper::AreaCache;
using mapper::AtlasCache;
using mapper::ExitCache;
using mapper::RoomCache;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::map_editor");
  return l;
}

// Creation records leave an empty text out altogether, whereas exit_updates_from_cache does the
// opposite and turns a missing text into an empty one.
std::optional<std::string> unless_empty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The exit's colour is not copied here, as the creation record has no place for it; whoever
// recreates an exit must also pass a follow-up patch. The secret mark stays unset unless the
// viewer's copy shows secrets.
map::ExitArgs exit_args_of(const ExitCache& e, bool secrets) {
  map::ExitArgs a;
  a.path = unless_empty(e.path);
  a.command = unless_empty(e.command);
  a.to_room_number = e.to_room_number;
  a.to_area_id = e.to_area_id;
  a.to_direction = e.to_direction;
  a.weight = e.weight;
  a.is_hidden = e.is_hidden;
  a.is_closed = e.is_closed;
  a.is_locked = e.is_locked;
  a.style = e.style;
  a.from_direction = e.from_direction;
  if (secrets) a.is_secret = e.is_secret;
  return a;
}

// Carries the room's own fields only. Tags, properties and exits are not part of it, so
// delete_selection restores them with separate mutations that run after this one.
map::RoomUpdates room_snapshot(const RoomCache& r, bool secrets) {
  map::RoomUpdates u;
  u.title = r.title;
  u.description = r.description;
  u.color = r.color;
  u.level = r.level;
  u.x = r.x;
  u.y = r.y;
  if (r.external_id) u.external_id = map::ExternalIdChange::set(*r.external_id);
  if (secrets) u.is_secret = r.is_secret;
  return u;
}

// A set room implies a set area, but not the reverse: the area may be there while the room is not.
// Callers can therefore test `room` alone and still dereference `area`.
struct Found {
  mapper::AreaPtr area;
  mapper::RoomPtr room;
};

Found find_room(const AtlasCache& atlas, const RoomKey& key) {
  Found f;
  f.area = atlas.get_area(key.area_id);
  if (f.area) f.room = f.area->get_room(key.room_number);
  return f;
}

// The result points into the room's own exit list, so the caller must keep the RoomPtr alive while
// using it; null means no exit has that id.
const ExitCache* find_exit(const RoomCache& room, const Uuid& id) {
  const auto it = std::ranges::find(room.exits, id, &ExitCache::id);
  return it == room.exits.end() ? nullptr : &*it;
}

Command with_key(Command c, MergeKey key) {
  c.merge_key = std::move(key);
  return c;
}

}  // namespace

// The label's id is left out, since a recreated label gets a new one from the storage; the
// command's slot keeps track of it.
map::LabelArgs label_args_of(const map::Label& label, bool secrets) {
  map::LabelArgs a;
  a.text = label.text;
  a.color = label.color;
  a.background_color = label.background_color;
  a.level = label.level;
  a.x = label.x;
  a.y = label.y;
  a.width = label.width;
  a.height = label.height;
  a.font_size = label.font_size;
  a.font_weight = label.font_weight;
  a.horizontal_alignment = label.horizontal_alignment;
  a.vertical_alignment = label.vertical_alignment;
  if (secrets) a.is_secret = label.is_secret;
  return a;
}

map::ShapeArgs shape_args_of(const map::Shape& shape, bool secrets) {
  map::ShapeArgs a;
  a.background_color = shape.background_color;
  a.stroke_color = shape.stroke_color;
  a.level = shape.level;
  a.x = shape.x;
  a.y = shape.y;
  a.width = shape.width;
  a.height = shape.height;
  a.shape_type = shape.shape_type;
  a.border_radius = shape.border_radius;
  a.stroke_width = shape.stroke_width;
  if (secrets) a.is_secret = shape.is_secret;
  return a;
}

// The tests run from strongest to weakest. An area without an access record counts as fully
// visible, a viewer who can't edit sees no secrets even if include_secrets is set, and an owner
// sees them even if it is not. Only for an editor who isn't the owner does include_secrets decide.
bool secrets_visible(const AreaCache& area) {
  const auto& access = area.meta().access;
  if (!access) return true;
  if (!access->can_edit) return false;
  if (access->is_owner) return true;
  return access->include_secrets;
}

map::ExitUpdates exit_updates_from_cache(const ExitCache& e) {
  map::ExitUpdates u;
  u.path = e.path.value_or("");
  u.command = e.command.value_or("");
  u.color = e.color.value_or("");
  u.to_room_number = e.to_room_number;
  u.to_area_id = e.to_area_id;
  u.to_direction = e.to_direction;
  u.weight = e.weight;
  u.is_hidden = e.is_hidden;
  u.is_closed = e.is_closed;
  u.is_locked = e.is_locked;
  u.style = e.style;
  u.from_direction = e.from_direction;
  // The destination is cleared only if every part of it is absent. An exit with just a
  // to_direction gives false, and so does one with to_unknown: that exit does lead somewhere,
  // though the snapshot can't say where.
  u.clear_to = !e.to_direction && !e.to_room_number && !e.to_area_id && !e.to_unknown;
  return u;
}

std::optional<Command> add_room_tag(const AtlasCache& atlas, RoomKey room, std::string_view tag) {
  // Normalizing first lets the has_tag test, the edit and its undo all use the same spelling. A
  // tag the room already has gives no command; otherwise undoing it would remove a tag that was
  // there before.
  std::string normal = map::normalize_tag(tag);
  if (normal.empty()) return std::nullopt;
  const Found f = find_room(atlas, room);
  if (!f.room || f.room->has_tag(normal)) return std::nullopt;
  return make_command({mutation::AddRoomTag{normal, room.area_id, room.room_number}},
                      {mutation::RemoveRoomTag{normal, room.area_id, room.room_number}});
}

std::optional<Command> remove_room_tag(const AtlasCache& atlas, RoomKey room, std::string_view tag) {
  std::string normal = map::normalize_tag(tag);
  const Found f = find_room(atlas, room);
  if (!f.room || !f.room->has_tag(normal)) return std::nullopt;
  return make_command({mutation::RemoveRoomTag{normal, room.area_id, room.room_number}},
                      {mutation::AddRoomTag{normal, room.area_id, room.room_number}});
}

std::optional<Command> set_area_property(const AtlasCache& atlas, AreaId area, std::string name, std::string value) {
  const mapper::AreaPtr a = atlas.get_area(area);
  if (!a) return std::nullopt;
  // Undo starts as a deletion, right for a property that did not exist, and is replaced if there
  // was a value. Setting a property from "3" to "5" gives an undo that sets "3"; setting it for
  // the first time gives an undo that deletes it.
  Mutation undo = mutation::DeleteAreaProperty{name, area};
  if (auto old = a->get_property(name)) undo = mutation::SetAreaProperty{name, std::string(*old), area};
  // The key must be built before the next statement, which moves `name` away. It includes the
  // property's name, so edits of two different properties never share a key.
  MergeKey key{MergeKey::Area{area}, kPropertyField, name};
  return with_key(make_command({mutation::SetAreaProperty{std::move(name), std::move(value), area}}, {std::move(undo)}),
                  std::move(key));
}

std::optional<Command> set_room_property(const AtlasCache& atlas, RoomKey room, std::string name, std::string value) {
  const Found f = find_room(atlas, room);
  if (!f.room) return std::nullopt;
  // Same scheme as for areas: delete by default, or set the old value if the room had one.
  Mutation undo = mutation::DeleteRoomProperty{name, room.area_id, room.room_number};
  if (auto old = f.room->get_property(name)) {
    undo = mutation::SetRoomProperty{name, std::string(*old), room.area_id, room.room_number};
  }
  MergeKey key{MergeKey::Room{room}, kPropertyField, name};
  return with_key(make_command({mutation::SetRoomProperty{std::move(name), std::move(value), room.area_id,
                                                          room.room_number}},
                               {std::move(undo)}),
                  std::move(key));
}

std::optional<Command> delete_area_property(const AtlasCache& atlas, AreaId area, std::string name) {
  const mapper::AreaPtr a = atlas.get_area(area);
  if (!a) return std::nullopt;
  const auto old = a->get_property(name);
  if (!old) return std::nullopt;
  // The old value is copied into the command, so undo doesn't depend on the snapshot it was read
  // from.
  std::string value(*old);
  return make_command({mutation::DeleteAreaProperty{name, area}},
                      {mutation::SetAreaProperty{name, std::move(value), area}});
}

std::optional<Command> delete_room_property(const AtlasCache& atlas, RoomKey room, std::string name) {
  const Found f = find_room(atlas, room);
  if (!f.room) return std::nullopt;
  const auto old = f.room->get_property(name);
  if (!old) return std::nullopt;
  std::string value(*old);
  return make_command({mutation::DeleteRoomProperty{name, room.area_id, room.room_number}},
                      {mutation::SetRoomProperty{name, std::move(value), room.area_id, room.room_number}});
}

// Needs no atlas and so always yields a command. The new exit has no destination, and its id is
// unknown until the creation answers, which is why the undo names slot 0 instead of an id.
Command add_default_exit(AreaId area, RoomNumber room) {
  map::ExitArgs args;
  args.from_direction = map::ExitDirection::Special;
  args.weight = 1.0F;
  return make_command({mutation::CreateExit{args, std::nullopt, 0, area, room}},
                      {mutation::DeleteExit{EntityRef::slot(0), area, room}});
}

std::optional<Command> delete_exit(const AtlasCache& atlas, RoomKey room, const Uuid& exit) {
  const Found f = find_room(atlas, room);
  if (!f.room) return std::nullopt;
  const ExitCache* e = find_exit(*f.room, exit);
  if (e == nullptr) return std::nullopt;
  // Refused outright, unlike in delete_selection, which goes ahead and leaves a notice.
  if (e->to_unknown) {
    log()->warn(
        "map editor: refusing to delete exit {} — its destination is an unshared map and could not be restored on undo",
        boost::uuids::to_string(exit));
    return std::nullopt;
  }
  Command c = make_command({mutation::DeleteExit{EntityRef::slot(0), room.area_id, room.room_number}},
                           {mutation::CreateExit{exit_args_of(*e, secrets_visible(*f.area)), exit_updates_from_cache(*e),
                                                 0, room.area_id, room.room_number}});
  // The forward deletion looks in slot 0, so the slot must hold the present id before the first
  // run. Undo recreates the exit under a new id, which then takes this slot, and a redo deletes
  // that one.
  c.created_ids[0] = CreatedId{EntityKind::Exit, exit};
  return c;
}

std::optional<Command> bulk_edit_rooms(const AtlasCache& atlas, AreaId area, const map_widget::Selection& selection,
                                       const map::RoomUpdates& updates) {
  const mapper::AreaPtr a = atlas.get_area(area);
  if (!a) return std::nullopt;
  mutation::UpsertRooms forward{area, {}};
  mutation::UpsertRooms inverse{area, {}};
  for (const MapEntity& entity : selection.entities()) {
    if (entity.kind != MapEntity::Kind::Room) continue;
    const mapper::RoomPtr r = a->get_room(entity.room);
    if (!r) continue;
    // Old values are taken only for fields that the edit carries. If `updates` holds just a
    // colour, `back` holds just the old colour, and undo leaves the room's title and position as
    // they are by then.
    map::RoomUpdates back;
    if (updates.title) back.title = r->title;
    if (updates.description) back.description = r->description;
    if (updates.color) back.color = r->color;
    if (updates.level) back.level = r->level;
    if (updates.x) back.x = r->x;
    if (updates.y) back.y = r->y;
    // The external id has three states: keep, set and clear. A room that had none needs an
    // explicit clear here, because leaving the field at keep would let the new id survive the
    // undo.
    if (!updates.external_id.keeps()) {
      back.external_id = r->external_id ? map::ExternalIdChange::set(*r->external_id) : map::ExternalIdChange::clear();
    }
    forward.rooms.emplace_back(entity.room, updates);
    inverse.rooms.emplace_back(entity.room, std::move(back));
  }
  if (forward.rooms.empty()) return std::nullopt;
  return make_command({std::move(forward)}, {std::move(inverse)});
}

// Collects the deletions in `forward` and their reversal in `rooms_back` and `restore`, which are
// joined at the end with the rooms first. Entities that are no longer in the snapshot are skipped.
DeletePlan delete_selection(const AtlasCache& atlas, AreaId area, const map_widget::Selection& selection) {
  DeletePlan plan;
  const mapper::AreaPtr a = atlas.get_area(area);
  if (!a) return plan;
  const bool secrets = secrets_visible(*a);
  std::vector<Mutation> forward;
  std::vector<Mutation> restore;
  mutation::UpsertRooms rooms_back{area, {}};
  std::vector<std::pair<std::size_t, CreatedId>> slot_ids;
  // One counter numbers the slots of exits, labels and shapes alike, so an index stands for a
  // single entity across the whole command.
  std::size_t k = 0;

  // Sorting by kind fixes the order of the edits as rooms, labels, shapes, whatever order the
  // selection has.
  std::vector<RoomNumber> selected_rooms;
  std::vector<Uuid> selected_labels;
  std::vector<Uuid> selected_shapes;
  for (const MapEntity& e : selection.entities()) {
    switch (e.kind) {
      case MapEntity::Kind::Room: selected_rooms.push_back(e.room); break;
      case MapEntity::Kind::Label: selected_labels.push_back(e.id); break;
      case MapEntity::Kind::Shape: selected_shapes.push_back(e.id); break;
    }
  }

  for (const RoomNumber number : selected_rooms) {
    const mapper::RoomPtr r = a->get_room(number);
    if (!r) continue;
    forward.push_back(mutation::DeleteRoom{area, number});
    rooms_back.rooms.emplace_back(number, room_snapshot(*r, secrets));
    for (const std::string& tag : r->tags) restore.push_back(mutation::AddRoomTag{tag, area, number});
    for (const auto& [name, entry] : r->properties) {
      restore.push_back(mutation::SetRoomProperty{name, entry.value, area, number});
    }
    // A flag rather than a notice per exit: a room with three such exits logs three warnings but
    // tells the user once.
    bool lost_destination = false;
    for (const ExitCache& e : r->exits) {
      if (e.to_unknown) {
        log()->warn(
            "map editor: deleting room {} discards an exit to an unshared map; undo will recreate it without its "
            "destination",
            number);
        lost_destination = true;
      }
      // The forward list has no deletion for these exits, since they go with their room. They
      // still need slots, because undo creates them anew.
      restore.push_back(mutation::CreateExit{exit_args_of(e, secrets), exit_updates_from_cache(e), k, area, number});
      slot_ids.emplace_back(k, CreatedId{EntityKind::Exit, e.id});
      ++k;
    }
    if (lost_destination) {
      plan.notices.push_back(fmt::format(
          "Room {} has an exit into a map that is not shared with you: undo brings the exit back without its "
          "destination.",
          number));
    }
  }

  // Exits elsewhere that lead into a deleted room lose their destination
  // with it; undo puts it back.
  std::unordered_set<RoomKey, map::RoomKeyHash> deleted;
  for (const RoomNumber number : selected_rooms) deleted.insert(RoomKey{area, number});
  // Every area in the atlas is searched, not just this one, as an exit can cross from one area
  // into another.
  for (const auto& [other_id, slot] : atlas.areas()) {
    const mapper::AreaPtr other = atlas.get_area(other_id);
    if (!other) continue;
    for (const auto& [number, room] : other->rooms()) {
      // Exits of the deleted rooms themselves are skipped: the loop above already recreates them
      // with their destinations.
      if (!room || deleted.contains(RoomKey{other_id, number})) continue;
      for (const ExitCache& e : room->exits) {
        if (!e.to_area_id || !e.to_room_number || !deleted.contains(RoomKey{*e.to_area_id, *e.to_room_number})) {
          continue;
        }
        map::ExitUpdates u;
        u.path = e.path;
        u.command = e.command;
        u.color = e.color;
        u.to_room_number = e.to_room_number;
        u.weight = e.weight;
        u.to_area_id = e.to_area_id;
        u.is_hidden = e.is_hidden;
        u.is_closed = e.is_closed;
        u.is_locked = e.is_locked;
        u.style = e.style;
        u.from_direction = e.from_direction;
        u.to_direction = e.to_direction;
        // This exit survives the deletion and keeps its id, so it is patched by id and needs no
        // slot.
        restore.push_back(mutation::UpdateExit{std::move(u), EntityRef::id(e.id), other_id, number});
      }
    }
  }

  const auto labels = a->labels();
  for (const Uuid& id : selected_labels) {
    const auto it = std::ranges::find(labels, id, &map::Label::id);
    if (it == labels.end()) continue;
    forward.push_back(mutation::DeleteLabel{EntityRef::slot(k), area});
    map::LabelArgs args = label_args_of(*it, secrets);
    restore.push_back(mutation::CreateLabel{std::move(args), area, k});
    slot_ids.emplace_back(k, CreatedId{EntityKind::Label, id});
    ++k;
  }
  const auto& shapes = a->shapes();
  for (const Uuid& id : selected_shapes) {
    const auto it = std::ranges::find(shapes, id, &map::Shape::id);
    if (it == shapes.end()) continue;
    forward.push_back(mutation::DeleteShape{EntityRef::slot(k), area});
    map::ShapeArgs args = shape_args_of(*it, secrets);
    restore.push_back(mutation::CreateShape{std::move(args), area, k});
    slot_ids.emplace_back(k, CreatedId{EntityKind::Shape, id});
    ++k;
  }
  // This can happen even when `restore` holds exit patches, so the test is on `forward`: without a
  // deletion there is nothing to undo.
  if (forward.empty()) {
    plan.notices.clear();
    return plan;
  }

  std::vector<Mutation> inverse;
  // The rooms must exist again before the tags, properties and exits in `restore` can be attached
  // to them. All of them go into one mutation, so an exit between two deleted rooms finds both
  // ends.
  if (!rooms_back.rooms.empty()) inverse.push_back(std::move(rooms_back));
  std::ranges::move(restore, std::back_inserter(inverse));
  Command c = make_command(std::move(forward), std::move(inverse));
  // Each index is in range because the inverse list has a creation naming that slot, and
  // make_command sizes the slots by the highest one named.
  for (const auto& [index, id] : slot_ids) c.created_ids[index] = id;
  plan.command = std::move(c);
  return plan;
}

// Works in two passes: the first gives every copied room its number, the second builds rooms,
// properties and exits. They can't be joined, because an exit may lead to a room that comes later
// in the clipboard.
PastePlan paste_clipboard(const AtlasCache& atlas, AreaId target, const EntityClipboard& clipboard, std::int32_t level,
                          float dx, float dy) {
  PastePlan plan;
  if (clipboard.empty()) return plan;
  const mapper::AreaPtr t = atlas.get_area(target);
  if (!t) return plan;
  const bool same_area = clipboard.source_area && *clipboard.source_area == target;
  // A clipboard without a source area is read as if its exits belonged to the target, yet
  // same_area stays false, so its rooms may keep their numbers where those are free.
  const AreaId source = clipboard.source_area.value_or(target);
  const bool secrets = secrets_visible(*t);
  std::size_t k = 0;

  std::set<RoomNumber> occupied;
  for (const auto& [number, room] : t->rooms()) occupied.insert(number);
  RoomNumber next = t->max_room_number() + 1;
  // Finds a number but does not reserve it; the caller has to insert it into `occupied` before
  // asking again.
  const auto take_free = [&] {
    while (occupied.contains(next)) ++next;
    return next;
  };
  std::unordered_map<RoomNumber, RoomNumber> renumbered;
  for (const RoomClip& clip : clipboard.rooms) {
    RoomNumber number = clip.room_number;
    // Within the same area each copy gets a fresh number; elsewhere a room keeps its own if it is
    // free. With rooms 1, 2 and 5 in the target, `next` starts at 6: a copied 2 becomes 6, a
    // copied 3 stays 3, and a copied 6 finds its number just taken and becomes 7.
    if (same_area || occupied.contains(number)) number = take_free();
    occupied.insert(number);
    if (number >= next) next = number + 1;
    renumbered.emplace(clip.room_number, number);
    plan.rooms.push_back(number);
  }

  mutation::UpsertRooms upsert{target, {}};
  std::vector<Mutation> details;
  for (std::size_t i = 0; i < clipboard.rooms.size(); ++i) {
    const RoomClip& clip = clipboard.rooms[i];
    const RoomNumber number = plan.rooms[i];
    map::RoomUpdates u;
    u.title = clip.title;
    u.description = clip.description;
    u.color = clip.color;
    if (clip.external_id) u.external_id = map::ExternalIdChange::set(*clip.external_id);
    u.level = clip.level;
    u.x = clip.x + dx;
    u.y = clip.y + dy;
    if (secrets) u.is_secret = clip.is_secret;
    upsert.rooms.emplace_back(number, std::move(u));
    for (const auto& [name, value] : clip.properties) {
      details.push_back(mutation::SetRoomProperty{name, value, target, number});
    }
    for (const ExitClip& e : clip.exits) {
      map::ExitArgs args;
      args.path = e.path;
      args.command = e.command;
      args.weight = e.weight;
      args.is_hidden = e.is_hidden;
      args.is_closed = e.is_closed;
      args.is_locked = e.is_locked;
      args.style = e.style;
      args.from_direction = e.from_direction;
      if (secrets) args.is_secret = e.is_secret;
      // An exit into a third area keeps its destination only if the atlas holds that area. One
      // within the source area is led to the pasted copy of its room, so with 2 renumbered to 6 an
      // exit to 2 now leads to 6. If the room it led to was not copied, the exit is pasted without
      // a destination, even within the same area.
      if (e.to_room_number && !e.to_unknown) {
        if (e.to_area_id && *e.to_area_id != source) {
          if (atlas.get_area(*e.to_area_id)) {
            args.to_area_id = e.to_area_id;
            args.to_room_number = e.to_room_number;
            args.to_direction = e.to_direction;
          }
        } else if (const auto it = renumbered.find(*e.to_room_number); it != renumbered.end()) {
          args.to_area_id = target;
          args.to_room_number = it->second;
          args.to_direction = e.to_direction;
        }
      }
      std::optional<map::ExitUpdates> follow_up;
      // Exits with no colour and the normal style need no second patch once they are created.
      if (e.color || e.style != map::ExitStyle::Normal) {
        map::ExitUpdates f;
        f.color = e.color;
        f.style = e.style;
        follow_up = std::move(f);
      }
      details.push_back(mutation::CreateExit{std::move(args), std::move(follow_up), k++, target, number});
    }
  }

  std::vector<Mutation> forward;
  std::vector<Mutation> inverse;
  // The rooms go first, since the properties and exits in `details` refer to them by number.
  if (!clipboard.rooms.empty()) forward.push_back(std::move(upsert));
  std::ranges::move(details, std::back_inserter(forward));
  // Deleting a pasted room takes its exits along, so the undo never names the exit slots.
  for (const RoomNumber number : plan.rooms) inverse.push_back(mutation::DeleteRoom{target, number});
  for (map::LabelArgs args : clipboard.labels) {
    // Within the same area, labels and shapes move to the given level; in another area they keep
    // the copied one. Rooms keep their copied level in both cases.
    if (same_area) args.level = level;
    args.x += dx;
    args.y += dy;
    forward.push_back(mutation::CreateLabel{std::move(args), target, k});
    inverse.push_back(mutation::DeleteLabel{EntityRef::slot(k), target});
    ++k;
  }
  for (map::ShapeArgs args : clipboard.shapes) {
    if (same_area) args.level = level;
    args.x += dx;
    args.y += dy;
    forward.push_back(mutation::CreateShape{std::move(args), target, k});
    inverse.push_back(mutation::DeleteShape{EntityRef::slot(k), target});
    ++k;
  }
  // Labels are deleted before shapes on undo, as they were created.
  std::stable_partition(inverse.begin(), inverse.end(),
                        [](const Mutation& m) { return !std::holds_alternative<mutation::DeleteShape>(m); });
  plan.command = make_command(std::move(forward), std::move(inverse));
  return plan;
}

}  // namespace korvel::ui::map_editor_window::commands
