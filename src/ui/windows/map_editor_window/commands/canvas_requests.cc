/*
 * Turns a canvas edit request into a command holding two mutation lists: forward carries the edit
 * out, inverse takes it back. Positions, sizes and levels are read from the cached area while
 * planning and written as absolute values, so replaying a list lands on the same result. A new
 * room is known by a number picked here, whereas a new exit, label or shape is known only by a
 * slot in its command, which the inverse names in place of an id. A move, resize or level shift
 * that finds none of its entities in the area yields no command.
 */
#include "ui/windows/map_editor_window/commands/canvas_requests.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/overloaded.h"
#include "cloud/mapper/atlas_cache.h"

namespace korvel::ui::map_editor_window::commands {

namespace {

namespace request = map_widget::map_editor::mutation;
using map_widget::MapEntity;

// Title, description and color are written as empty strings instead of being left out, so the
// upsert that creates the room carries a value for them.
map::RoomUpdates new_room(std::int32_t level, float x, float y) {
  map::RoomUpdates u;
  u.title = "";
  u.description = "";
  u.color = "";
  u.level = level;
  u.x = x;
  u.y = y;
  return u;
}

// Describes only the far end; the room the exit leaves from is given in the CreateExit mutation
// around it. For the way back the caller swaps the two directions and passes the origin as `room`.
map::ExitArgs new_exit(map::ExitDirection from, map::ExitDirection to, AreaId area, RoomNumber room) {
  map::ExitArgs a;
  a.from_direction = from;
  a.to_direction = to;
  a.to_room_number = room;
  a.to_area_id = area;
  a.weight = 1.0F;
  return a;
}

// Place, size and level come from the request, while text, font and colors are fixed starting
// values, so a fresh label is not without text.
map::LabelArgs new_label(const map_widget::Rect& r, std::int32_t level) {
  map::LabelArgs a;
  a.text = "Label";
  a.color = "#c8c8c8";
  a.background_color = "";
  a.font_size = 16;
  a.font_weight = 400;
  a.horizontal_alignment = map::HorizontalAlignment::Center;
  a.vertical_alignment = map::VerticalAlignment::Center;
  a.level = level;
  a.x = r.x;
  a.y = r.y;
  a.width = r.width;
  a.height = r.height;
  return a;
}

map::ShapeArgs new_shape(const map_widget::Rect& r, std::int32_t level) {
  map::ShapeArgs a;
  a.background_color = "#32323c";
  a.stroke_color = "";
  a.border_radius = 0.0F;
  a.shape_type = map::ShapeType::Rectangle;
  a.level = level;
  a.x = r.x;
  a.y = r.y;
  a.width = r.width;
  a.height = r.height;
  return a;
}

// Searches linearly and gives null when the area does not hold the id, which callers take as a
// reason to skip the entity. The pointer leads into the area's own list, so use it only while the
// area is held.
const map::Label* label_in(const mapper::AreaCache& area, const Uuid& id) {
  const auto it = std::ranges::find(area.labels(), id, &map::Label::id);
  return it == area.labels().end() ? nullptr : &*it;
}

const map::Shape* shape_in(const mapper::AreaCache& area, const Uuid& id) {
  const auto it = std::ranges::find(area.shapes(), id, &map::Shape::id);
  return it == area.shapes().end() ? nullptr : &*it;
}

// The entity's position moved by (dx, dy) as a patch of it alone.
template <class Updates, class Entity>
Updates offset(const Entity& entity, float dx, float dy) {
  // With dx and dy both 0 this yields the current position, which is how the undo patches of a
  // move are built.
  Updates u;
  u.x = entity.x + dx;
  u.y = entity.y + dy;
  return u;
}

// A label's or shape's new rectangle, and its old one for the undo.
template <class Updates, class Update, class Entity>
Command resize_command(const Entity& entity, const map_widget::Rect& rect, AreaId area) {
  // Serves both directions, so the undo sets the same four fields as the resize.
  const auto patch = [](float x, float y, float width, float height) {
    Updates u;
    u.x = x;
    u.y = y;
    u.width = width;
    u.height = height;
    return u;
  };
  return make_command(
      {Update{patch(rect.x, rect.y, rect.width, rect.height), EntityRef::id(entity.id), area}},
      {Update{patch(entity.x, entity.y, entity.width, entity.height), EntityRef::id(entity.id), area}});
}

// Walks the selection once and fills both lists side by side. A room at x 10 moved by 5 gets 15 in
// the forward list and 10 in the inverse.
std::optional<Command> moved(const mapper::AreaCache& a, AreaId area, const map_widget::Selection& selection, float dx,
                             float dy) {
  mutation::UpsertRooms rooms{area, {}};
  mutation::UpsertRooms rooms_back{area, {}};
  std::vector<Mutation> forward;
  std::vector<Mutation> inverse;
  for (const MapEntity& e : selection.entities()) {
    switch (e.kind) {
      case MapEntity::Kind::Room:
        // An entity missing from the area is left out of both lists, so they always cover the same
        // entities.
        if (const auto r = a.get_room(e.room)) {
          rooms.rooms.emplace_back(e.room, offset<map::RoomUpdates>(*r, dx, dy));
          rooms_back.rooms.emplace_back(e.room, offset<map::RoomUpdates>(*r, 0, 0));
        }
        break;
      case MapEntity::Kind::Label:
        if (const auto* l = label_in(a, e.id)) {
          forward.push_back(mutation::UpdateLabel{offset<map::LabelUpdates>(*l, dx, dy), EntityRef::id(e.id), area});
          inverse.push_back(mutation::UpdateLabel{offset<map::LabelUpdates>(*l, 0, 0), EntityRef::id(e.id), area});
        }
        break;
      case MapEntity::Kind::Shape:
        if (const auto* s = shape_in(a, e.id)) {
          forward.push_back(mutation::UpdateShape{offset<map::ShapeUpdates>(*s, dx, dy), EntityRef::id(e.id), area});
          inverse.push_back(mutation::UpdateShape{offset<map::ShapeUpdates>(*s, 0, 0), EntityRef::id(e.id), area});
        }
        break;
    }
  }
  // All rooms travel in one upsert at the head of the list. An empty batch is not added, so an
  // empty forward list still means that nothing was found.
  if (!rooms.rooms.empty()) {
    forward.insert(forward.begin(), std::move(rooms));
    inverse.insert(inverse.begin(), std::move(rooms_back));
  }
  if (forward.empty()) return std::nullopt;
  return make_command(std::move(forward), std::move(inverse));
}

}  // namespace

// Without a cached area, moving, resizing and anything that places a room leave the plan without a
// command. Labels, shapes and exits to an existing room need nothing from the cache and are
// planned regardless.
RequestPlan plan_request(const mapper::AtlasCache& atlas, AreaId area, std::int32_t level,
                         const map_widget::Selection& selection,
                         const map_widget::map_editor::MutationRequest& req) {
  const mapper::AreaPtr a = atlas.get_area(area);
  RequestPlan plan;
  std::visit(
      Overloaded{
          [&](const request::MoveSelection& m) {
            if (a) plan.command = moved(*a, area, selection, m.by.x, m.by.y);
          },
          [&](const request::AddRoom& r) {
            if (!a) return;
            // One past the highest number in use, so 42 when the highest is 41. The number is
            // stored in the command, and a redo brings the room back under it.
            const RoomNumber n = a->max_room_number() + 1;
            plan.command = make_command({mutation::UpsertRooms{area, {{n, new_room(level, r.at.x, r.at.y)}}}},
                                        {mutation::DeleteRoom{area, n}});
            plan.select_room = n;
          },
          [&](const request::CreateExit& c) {
            std::vector<Mutation> forward;
            RoomNumber target = 0;
            bool created = false;
            if (const auto* at = std::get_if<map_widget::Vec2>(&c.target.target)) {
              // Checked only for a target on empty canvas, since only then is a new room number
              // needed.
              if (!a) return;
              target = a->max_room_number() + 1;
              created = true;
              forward.push_back(mutation::UpsertRooms{area, {{target, new_room(level, at->x, at->y)}}});
            } else {
              target = std::get<map::RoomNumber>(c.target.target);
            }
            // Slot 0 is the outgoing exit and slot 1 the way back; the inverse finds them by these
            // indexes. The new room's upsert, if there is one, stands earlier in the list so that
            // the exits have a room to join.
            forward.push_back(mutation::CreateExit{new_exit(c.from_direction, c.to_direction, area, target),
                                                   std::nullopt, 0, area, c.from_room});
            if (!c.one_way) {
              forward.push_back(mutation::CreateExit{new_exit(c.to_direction, c.from_direction, area, c.from_room),
                                                     std::nullopt, 1, area, target});
            }
            std::vector<Mutation> inverse;
            // Dragging from room 5 to empty canvas with 41 as the highest number makes room 42;
            // undoing deletes the exit in slot 0 from room 5, then room 42. The way back gets no
            // delete of its own, as it belongs to the room being removed.
            if (c.one_way || created) {
              inverse.push_back(mutation::DeleteExit{EntityRef::slot(0), area, c.from_room});
              if (created) inverse.push_back(mutation::DeleteRoom{area, target});
            } else {
              // Both rooms existed before, so each exit is deleted by itself, in the reverse of
              // the order they were created.
              inverse.push_back(mutation::DeleteExit{EntityRef::slot(1), area, target});
              inverse.push_back(mutation::DeleteExit{EntityRef::slot(0), area, c.from_room});
            }
            plan.command = make_command(std::move(forward), std::move(inverse));
            if (created) plan.select_room = target;
          },
          [&](const request::CreateLabel& l) {
            // The id is not known until the creation answers, so the undo refers to slot 0, and
            // the plan asks for the created entity to be selected instead of naming it.
            plan.command = make_command({mutation::CreateLabel{new_label(l.rect, level), area, 0}},
                                        {mutation::DeleteLabel{EntityRef::slot(0), area}});
            plan.select_created = true;
            plan.resync = false;
          },
          [&](const request::CreateShape& s) {
            plan.command = make_command({mutation::CreateShape{new_shape(s.rect, level), area, 0}},
                                        {mutation::DeleteShape{EntityRef::slot(0), area}});
            plan.select_created = true;
            plan.resync = false;
          },
          [&](const request::Resize& r) {
            if (!a) return;
            // Only labels and shapes have a rectangle to change; a room falls through both
            // branches and the plan keeps no command.
            if (r.entity.kind == MapEntity::Kind::Label) {
              if (const auto* l = label_in(*a, r.entity.id)) {
                plan.command = resize_command<map::LabelUpdates, mutation::UpdateLabel>(*l, r.rect, area);
              }
            } else if (r.entity.kind == MapEntity::Kind::Shape) {
              if (const auto* s = shape_in(*a, r.entity.id)) {
                plan.command = resize_command<map::ShapeUpdates, mutation::UpdateShape>(*s, r.rect, area);
              }
            }
          },
      },
      req);
  return plan;
}

// Works like the move, but patches only the level. With a delta of -1 an entity on level 2 goes to
// 1, and its undo patch writes 2 back.
std::optional<Command> shift_selection_level(const mapper::AtlasCache& atlas, AreaId area,
                                             const map_widget::Selection& selection, std::int32_t delta) {
  const mapper::AreaPtr a = atlas.get_area(area);
  if (!a) return std::nullopt;
  mutation::UpsertRooms rooms{area, {}};
  mutation::UpsertRooms rooms_back{area, {}};
  // Kept apart by kind so that both lists end up in the order rooms, labels, shapes, whatever the
  // order of the selection.
  std::vector<Mutation> labels, labels_back, shapes, shapes_back;
  for (const MapEntity& e : selection.entities()) {
    switch (e.kind) {
      case MapEntity::Kind::Room:
        if (const auto r = a->get_room(e.room)) {
          map::RoomUpdates to;
          to.level = r->level + delta;
          map::RoomUpdates back;
          back.level = r->level;
          rooms.rooms.emplace_back(e.room, to);
          rooms_back.rooms.emplace_back(e.room, back);
        }
        break;
      case MapEntity::Kind::Label:
        if (const auto* l = label_in(*a, e.id)) {
          map::LabelUpdates to;
          to.level = l->level + delta;
          map::LabelUpdates back;
          back.level = l->level;
          labels.push_back(mutation::UpdateLabel{to, EntityRef::id(e.id), area});
          labels_back.push_back(mutation::UpdateLabel{back, EntityRef::id(e.id), area});
        }
        break;
      case MapEntity::Kind::Shape:
        if (const auto* s = shape_in(*a, e.id)) {
          map::ShapeUpdates to;
          to.level = s->level + delta;
          map::ShapeUpdates back;
          back.level = s->level;
          shapes.push_back(mutation::UpdateShape{to, EntityRef::id(e.id), area});
          shapes_back.push_back(mutation::UpdateShape{back, EntityRef::id(e.id), area});
        }
        break;
    }
  }
  std::vector<Mutation> forward, inverse;
  if (!rooms.rooms.empty()) {
    forward.push_back(std::move(rooms));
    inverse.push_back(std::move(rooms_back));
  }
  std::ranges::move(labels, std::back_inserter(forward));
  std::ranges::move(shapes, std::back_inserter(forward));
  std::ranges::move(labels_back, std::back_inserter(inverse));
  std::ranges::move(shapes_back, std::back_inserter(inverse));
  if (forward.empty()) return std::nullopt;
  return make_command(std::move(forward), std::move(inverse));
}

}  // namespace korvel::ui::map_editor_window::commands
