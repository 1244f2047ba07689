/*
 * Keeps the map editor's view state (open area, level, pan, scale, tool, selection, hover) and
 * answers what lies under a point or in a rectangle. Lookups fetch the open area from the mapper's
 * current atlas anew, so a selection may outlive what it names and then simply finds nothing.
 * Messages take effect in `update`: view changes are made in place, while edits of rooms, exits,
 * labels and shapes leave as mutation events and do not touch the atlas here. Hit tests take map
 * units, which `map_point` makes from a cursor position.
 */
#include "map_widget/map_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "map_widget/map_view.h"

namespace korvel::map_widget {

// None for an empty selection as well as for several entities, so resize handles appear for
// exactly one.
std::optional<MapEntity> Selection::single() const {
  if (set_.size() != 1) return std::nullopt;
  return *set_.begin();
}

namespace map_editor {

using Result = ui::window_kit::Update<Message, EditorEvent>;

// Adding zero turns the -0 that rounding a small negative gives into 0, so a
// room placed at the origin neither shows nor is stored as "-0".
Vec2 snap(Vec2 p) { return {std::round(p.x) + 0.0F, std::round(p.y) + 0.0F}; }

// Handles run clockwise from the top left corner, y growing downwards: even numbers are corners,
// odd ones the middles of edges. `resized` relies on the same numbering; anything outside 0 to 6
// is taken as 7, the left edge.
Vec2 handle_point(const Rect& r, int handle) {
  const float w = r.width, h = r.height;
  switch (handle) {
    case 0: return {r.x, r.y};
    case 1: return {r.x + w / 2, r.y};
    case 2: return {r.x + w, r.y};
    case 3: return {r.x + w, r.y + h / 2};
    case 4: return {r.x + w, r.y + h};
    case 5: return {r.x + w / 2, r.y + h};
    case 6: return {r.x, r.y + h};
    default: return {r.x, r.y + h / 2};
  }
}

// Moves just the edges that belong to the handle and stops them 0.5 short of the opposite edge, so
// a rectangle never flips over. Dragging handle 4 of {0, 0, 2, 2} to (-1, 3) gives {0, 0, 0.5, 3}.
Rect resized(const Rect& r, int handle, Vec2 q) {
  const float right_edge = r.x + r.width;
  const float bottom_edge = r.y + r.height;
  const bool moves_left = handle == 0 || handle == 6 || handle == 7;
  const bool moves_top = handle == 0 || handle == 1 || handle == 2;
  const bool moves_right = handle == 2 || handle == 3 || handle == 4;
  const bool moves_bottom = handle == 4 || handle == 5 || handle == 6;
  const float left = moves_left ? std::min(q.x, right_edge - 0.5F) : r.x;
  const float top = moves_top ? std::min(q.y, bottom_edge - 0.5F) : r.y;
  const float right = moves_right ? std::max(q.x, left + 0.5F) : right_edge;
  const float bottom = moves_bottom ? std::max(q.y, top + 0.5F) : bottom_edge;
  return {left, top, right - left, bottom - top};
}

// The direction of an exit and its reverse, from an angle in degrees between -180 and 180;
// positive angles point south, as y grows downwards. Each sector is 45 degrees wide and includes
// its lower bound: 22.5 is already Southeast.
std::pair<map::ExitDirection, map::ExitDirection> exit_directions(double a) {
  using D = map::ExitDirection;
  if (a >= -22.5 && a < 22.5) return {D::East, D::West};
  if (a >= 22.5 && a < 67.5) return {D::Southeast, D::Northwest};
  if (a >= 67.5 && a < 112.5) return {D::South, D::North};
  if (a >= 112.5 && a < 157.5) return {D::Southwest, D::Northeast};
  if (a >= -67.5 && a < -22.5) return {D::Northeast, D::Southwest};
  if (a >= -112.5 && a < -67.5) return {D::North, D::South};
  if (a >= -157.5 && a < -112.5) return {D::Northwest, D::Southeast};
  // West straddles the jump from 180 to -180, so it takes what is left at both ends. An angle not
  // brought into range first, such as 350, would land here too.
  return {D::West, D::East};
}

// Null when no area is open, which callers check before reading rooms, labels or shapes.
mapper::AreaPtr MapEditor::open_area(const mapper::AtlasPtr& atlas) const {
  if (!area) return nullptr;
  return atlas->get_area(*area);
}

void MapEditor::set_area(std::optional<map::AreaId> id) {
  area = id;
  selection.clear();
  hovered.reset();
  level = 0;
  pan = {};
  const mapper::AreaPtr cache = open_area(mapper.get_current_atlas());
  // Without rooms there is nothing to centre on, and the pan stays at zero.
  if (!cache || cache->room_list().empty()) return;
  float x0 = std::numeric_limits<float>::max(), y0 = x0;
  // `lowest`, not `min`, which for floats is the smallest positive value and would be wrong for an
  // area lying wholly at negative coordinates.
  float x1 = std::numeric_limits<float>::lowest(), y1 = x1;
  for (const mapper::RoomPtr& r : cache->room_list()) {
    x0 = std::min(x0, r->x);
    y0 = std::min(y0, r->y);
    x1 = std::max(x1, r->x);
    y1 = std::max(y1, r->y);
  }
  // The canvas centre shows map point -pan, hence the sign: rooms from x 2 to 6 give a pan of -4
  // and put 4 in the middle. The rooms are not filtered by level.
  pan = {-(x0 + x1) / 2, -(y0 + y1) / 2};
}

void MapEditor::set_level(std::int32_t next) {
  // Setting the current level again must not lose the selection.
  if (next == level) return;
  level = next;
  selection.clear();
  hovered.reset();
}

void MapEditor::select(const MapEntity& e) {
  selection.clear();
  selection.insert(e);
}

std::optional<std::pair<MapEntity, Rect>> MapEditor::selected_rect() const {
  const auto only = selection.single();
  // Rooms have no rectangle of their own to resize.
  if (!only || only->kind == MapEntity::Kind::Room) return std::nullopt;
  const mapper::AreaPtr cache = open_area(mapper.get_current_atlas());
  if (!cache) return std::nullopt;
  auto find = [&](const auto& list) -> std::optional<std::pair<MapEntity, Rect>> {
    for (const auto& item : list) {
      if (item.id == only->id && item.level == level) return std::pair{*only, Rect{item.x, item.y, item.width, item.height}};
    }
    return std::nullopt;
  };
  return only->kind == MapEntity::Kind::Label ? find(cache->labels()) : find(cache->shapes());
}

std::optional<HandleHit> MapEditor::handle_at(Vec2 p) const {
  const auto selected = selected_rect();
  if (!selected) return std::nullopt;
  // Half of an 8 pixel square in map units, so handles are equally easy to hit at any zoom: 0.2
  // units at scale 20. Where handles overlap on a small item, the lowest number wins.
  const float t = 8.0F / scale * 0.5F;
  for (int i = 0; i < 8; ++i) {
    const Vec2 h = handle_point(selected->second, i);
    if (std::max(std::abs(p.x - h.x), std::abs(p.y - h.y)) <= t) return HandleHit{selected->first, i, selected->second};
  }
  return std::nullopt;
}

std::optional<RoomHitAt> MapEditor::room_at_with_center(Vec2 p) const {
  const mapper::AreaPtr cache = open_area(mapper.get_current_atlas());
  if (!cache) return std::nullopt;
  std::optional<RoomHitAt> found;
  cache->with_rooms_in(p.x - 0.25F, p.y - 0.25F, p.x + 0.25F, p.y + 0.25F, [&](const mapper::RoomPtr& r) {
    // A room is a square of side 0.5 around its centre, edges excluded. The level is tested here
    // because the query takes coordinates alone.
    if (r->level == level && std::abs(r->x - p.x) < 0.25F && std::abs(r->y - p.y) < 0.25F) {
      found = RoomHitAt{r->room_number, {r->x, r->y}};
    }
  });
  return found;
}

std::optional<MapEntity> MapEditor::entity_at(Vec2 p) const {
  // Rooms win over labels and labels over shapes; within a list the last item wins, hence the
  // reverse loops. Unlike for rooms, the borders count as inside.
  if (const auto room = room_at_with_center(p)) return MapEntity::of_room(room->room);
  const mapper::AreaPtr cache = open_area(mapper.get_current_atlas());
  if (!cache) return std::nullopt;
  auto inside = [&](const auto& item) {
    return item.level == level && item.x <= p.x && p.x <= item.x + item.width && item.y <= p.y &&
           p.y <= item.y + item.height;
  };
  for (auto it = cache->labels().rbegin(); it != cache->labels().rend(); ++it) {
    if (inside(*it)) return MapEntity::of_label(it->id);
  }
  for (auto it = cache->shapes().rbegin(); it != cache->shapes().rend(); ++it) {
    if (inside(*it)) return MapEntity::of_shape(it->id);
  }
  return std::nullopt;
}

std::optional<message::Zoomed> MapEditor::zoom_step(float from_scale, Vec2 from_pan, std::optional<Vec2> cursor,
                                                    Rect bounds, float d) {
  // Refuses a step outwards at the smallest scale or inwards at the largest; a zero or NaN `d`
  // fails both tests too.
  if (!((d < 0 && from_scale > map_view::kMinScale) || (d > 0 && from_scale < map_view::kMaxScale))) {
    return std::nullopt;
  }
  // A step of 1 takes scale 20 to 22. The clamp also catches steps of -10 and below, whose factor
  // is zero or negative.
  const float next = std::clamp((d / 10.0F + 1.0F) * from_scale, map_view::kMinScale, map_view::kMaxScale);
  std::optional<Vec2> moved;
  if (cursor) {
    const Vec2 centre = bounds.position() + bounds.size() * 0.5F;
    moved = from_pan - (*cursor - centre) * ((next - from_scale) / (from_scale * from_scale));
  }
  return message::Zoomed{next, moved};
}

Action<Message> MapEditor::zoom(std::optional<Vec2> cursor, Rect bounds, float d) const {
  const auto step = zoom_step(scale, pan, cursor, bounds, d);
  // At a limit the action is consumed without a message, so neither scale nor pan changes.
  if (!step) return Action<Message>::consumed();
  return Action<Message>::publish(*step, true);
}

void MapEditor::select_rect(const Rect& r, bool additive) {
  if (!additive) selection.clear();
  const mapper::AreaPtr cache = open_area(mapper.get_current_atlas());
  if (!cache) return;
  const float x = r.x, y = r.y, w = r.width, h = r.height;
  // Rooms are found by their centres, so the query is widened by half a room to reach those that
  // only lean into the rectangle.
  cache->with_rooms_in(x - 0.25F, y - 0.25F, x + w + 0.25F, y + h + 0.25F, [&](const mapper::RoomPtr& room) {
    // Touching edges do not count: a room at x 1 starts at 0.75, so a rectangle ending there
    // misses it and one ending at 0.8 takes it.
    if (room->level == level && room->x - 0.25F < x + w && x < room->x + 0.25F && room->y - 0.25F < y + h &&
        y < room->y + 0.25F) {
      selection.insert(MapEntity::of_room(room->room_number));
    }
  });
  auto overlaps = [&](const auto& item) {
    return item.level == level && x < item.x + item.width && item.x < x + w && y < item.y + item.height &&
           item.y < y + h;
  };
  for (const map::Label& l : cache->labels()) {
    if (overlaps(l)) selection.insert(MapEntity::of_label(l.id));
  }
  for (const map::Shape& s : cache->shapes()) {
    if (overlaps(s)) selection.insert(MapEntity::of_shape(s.id));
  }
}

Result MapEditor::update(Message m) {
  auto mutation = [](MutationRequest r) { return Result::with_event(event::Mutation{std::move(r)}); };
  return std::visit(
      [&](auto& msg) -> Result {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, message::PanTo>) {
          pan = msg.pan;
          return Result::none();
        } else if constexpr (std::is_same_v<T, message::Zoomed>) {
          scale = msg.scale;
          if (msg.pan) pan = *msg.pan;
          return Result::none();
        } else if constexpr (std::is_same_v<T, message::Select>) {
          // An additive click toggles the entity, whereas an additive rectangle only ever adds.
          if (!msg.additive) select(msg.entity);
          else if (selection.contains(msg.entity)) selection.erase(msg.entity);
          else selection.insert(msg.entity);
          return Result::with_event(event::SelectionChanged{});
        } else if constexpr (std::is_same_v<T, message::SelectRect>) {
          select_rect(msg.rect, msg.additive);
          return Result::with_event(event::SelectionChanged{});
        } else if constexpr (std::is_same_v<T, message::Hovered>) {
          hovered = msg.room;
          return Result::with_event(event::HoveredChanged{msg.room});
        } else if constexpr (std::is_same_v<T, message::MoveSelection>) {
          return mutation(mutation::MoveSelection{msg.by});
        } else if constexpr (std::is_same_v<T, message::AddRoom>) {
          // The tool falls back to Select after one placement unless the message asks to keep it.
          if (!msg.keep_tool) tool = EditorTool::Select;
          return mutation(mutation::AddRoom{msg.at});
        } else if constexpr (std::is_same_v<T, message::CreateExit>) {
          return mutation(msg);
        } else if constexpr (std::is_same_v<T, message::CreateRect>) {
          if (!msg.keep_tool) tool = EditorTool::Select;
          if (msg.kind == RectKind::Label) return mutation(mutation::CreateLabel{msg.rect});
          return mutation(mutation::CreateShape{msg.rect});
        } else {
          // Takes whatever message the branches above leave, so a new message type needs its own
          // branch before this one.
          return mutation(mutation::Resize{msg.entity, msg.rect});
        }
      },
      m);
}

// Undoes the view transform, in which a map point p lies at the centre of `bounds` plus (p + pan)
// * scale. With bounds 800 wide from 0, scale 20 and pan -4, cursor x 400 gives 20 - 20 + 4 = 4.
// The scale must not be zero.
Vec2 MapEditor::map_point(Vec2 cursor, Rect bounds) const {
  return (cursor - bounds.position()) / scale - bounds.size() / (2 * scale) - pan;
}

}  // namespace map_editor
}  // namespace korvel::map_widget
