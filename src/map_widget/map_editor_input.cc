/*
 * Turns canvas input into map-editing messages by way of a gesture held in EditorCanvasState.
 * handle sorts the event: a press picks the gesture, moves bring its current point up to date, and
 * the release turns the finished gesture into one message or none. These methods are const, so
 * selection, pan and tool are read here while changes to them travel as messages. Panning and
 * hovering publish during the move instead of waiting for a release. cursor runs the hit tests in
 * the same order as a press with the select tool, so the two must change together.
 */
#include <cmath>
#include <numbers>

#include "map_widget/map_editor.h"

namespace korvel::map_widget::map_editor {
namespace {

// How far a press must travel before it moves the selection, in pixels.
constexpr float kDragThreshold = 4.0F;
// Closer than this to a room's centre a press takes the room; farther,
// but still on its square, it drags an exit out of it.
constexpr float kExitGrip = 0.175F;

// Release passes the modifiers held at that moment, so pressing or letting go of alt in mid-drag
// still decides whether the result snaps.
Vec2 snapped(Vec2 p, const Modifiers& m) { return m.alt ? p : snap(p); }

}  // namespace

Action<Message> MapEditor::released(EditorCanvasState& state, const CanvasInput& in) const {
  const Button button = std::get<input::Released>(in.event).button;
  if (button == Button::Right) {
    if (!std::holds_alternative<gesture::Panning>(state.gesture)) return Action<Message>::ignored();
    state.gesture = gesture::Idle{};
    return Action<Message>::consumed(true);
  }
  if (button != Button::Left) return Action<Message>::ignored();
  // The gesture is taken out before it is examined, so each return below leaves the state idle,
  // whether or not a message goes out.
  const Gesture was = std::exchange(state.gesture, gesture::Idle{});
  const Modifiers& mods = state.modifiers;
  auto publish = [](Message m) { return Action<Message>{std::move(m), true, true}; };
  if (const auto* g = std::get_if<gesture::Pressed>(&was)) {
    // An entity that was not selected had its Select sent on the press. For one already selected
    // it waits until here, so that dragging it moves the whole selection instead of first changing
    // it.
    if (g->was_selected) return publish(message::Select{g->entity, g->shift});
    return Action<Message>::consumed(true);
  }
  if (const auto* g = std::get_if<gesture::Moving>(&was)) {
    // The total offset is snapped, not the end point, so entities keep their positions relative to
    // each other. An offset that snaps to zero publishes no move.
    const Vec2 d = snapped(g->current - g->start, mods);
    if (d == Vec2{}) return Action<Message>::consumed(true);
    return publish(message::MoveSelection{d});
  }
  if (const auto* g = std::get_if<gesture::RubberBand>(&was)) {
    return publish(message::SelectRect{spanned(g->start, g->current), g->additive});
  }
  if (const auto* g = std::get_if<gesture::DrawingExit>(&was)) {
    const auto over = room_at_with_center(g->current);
    if (over && over->room == g->room) return Action<Message>::consumed(true);
    ExitTarget target;
    Vec2 point;
    if (over) {
      target.target = over->room;
      point = over->position;
    } else {
      point = snapped(g->current, mods);
      target.target = point;
    }
    // Measured from the room's centre: a point level with it at larger x gives 0 degrees, one
    // straight along larger y gives 90, and the range runs from -180 to 180.
    const double degrees = std::atan2(point.y - g->centre.y, point.x - g->centre.x) * 180.0 / std::numbers::pi;
    const auto [from, to] = exit_directions(degrees);
    return publish(message::CreateExit{g->room, from, to, target, mods.control});
  }
  if (const auto* g = std::get_if<gesture::DrawingRect>(&was)) {
    Rect r = spanned(snapped(g->start, mods), snapped(g->current, mods));
    // A click without a drag has equal corners and zero size; the floor turns it into a 0.5 by 0.5
    // rectangle.
    r.width = std::max(r.width, 0.5F);
    r.height = std::max(r.height, 0.5F);
    return publish(message::CreateRect{r, g->kind, mods.shift});
  }
  if (const auto* g = std::get_if<gesture::Resizing>(&was)) {
    return publish(message::Resize{g->entity, resized(g->rect, g->handle, snapped(g->current, mods))});
  }
  return Action<Message>::ignored();
}

Action<Message> MapEditor::moved(EditorCanvasState& state, Vec2 point, Vec2 relative) const {
  Gesture& g = state.gesture;
  if (std::holds_alternative<gesture::Idle>(g)) {
    const auto e = entity_at(point);
    if (e && e->kind == MapEntity::Kind::Room && area) {
      const RoomRef now{*area, e->room};
      // Compared with the last reported room, so moving about inside one room does not publish on
      // every event.
      if (hovered != now) return Action<Message>::publish(message::Hovered{now}, false);
    } else if ((!e || e->kind != MapEntity::Kind::Room) && hovered) {
      return Action<Message>::publish(message::Hovered{std::nullopt}, false);
    }
    return Action<Message>::ignored();
  }
  if (const auto* p = std::get_if<gesture::Panning>(&g)) {
    // Worked out from the pan and cursor saved at the press, so rounding does not build up over
    // many moves. Dividing by scale turns pixels into map units: at scale 40, 80 pixels to the
    // right add 2 to x.
    return Action<Message>::publish(message::PanTo{p->start_pan + (relative - p->start_cursor) / scale}, true);
  }
  if (const auto* p = std::get_if<gesture::Pressed>(&g)) {
    if (std::abs(relative.x - p->cursor.x) > kDragThreshold || std::abs(relative.y - p->cursor.y) > kDragThreshold) {
      // p points into g, so it is dangling once this assignment is done. The move starts at the
      // original press point, so the travel spent reaching the threshold counts towards the
      // offset.
      g = gesture::Moving{p->point, point};
    }
    return Action<Message>::consumed(true);
  }
  std::visit([&](auto& s) {
    // Gestures with a current point follow the cursor; the requires test lets the others compile
    // and leaves them untouched.
    if constexpr (requires { s.current; }) s.current = point;
  }, g);
  return Action<Message>::consumed(true);
}

Action<Message> MapEditor::pressed(EditorCanvasState& state, Button button, Vec2 point, Vec2 relative) const {
  const Modifiers& mods = state.modifiers;
  if (button == Button::Right) {
    state.gesture = gesture::Panning{pan, relative};
    return Action<Message>::consumed(true);
  }
  if (button != Button::Left) return Action<Message>::ignored();
  switch (tool) {
    case EditorTool::AddLabel:
    case EditorTool::AddShape:
      state.gesture = gesture::DrawingRect{tool == EditorTool::AddLabel ? RectKind::Label : RectKind::Shape, point, point};
      return Action<Message>::consumed(true);
    case EditorTool::AddRoom:
      return Action<Message>::publish(message::AddRoom{snapped(point, mods), mods.shift}, true);
    case EditorTool::Select: break;
  }
  // Handles are tested first, so one lying over a room still resizes. After them come a room's
  // outer part, then any entity, and empty space starts a rubber band.
  if (const auto h = handle_at(point)) {
    state.gesture = gesture::Resizing{h->entity, h->handle, h->rect, point};
    return Action<Message>::consumed(true);
  }
  if (const auto room = room_at_with_center(point)) {
    // The larger of the two axis offsets counts, making the grip a square. With a centre at (3,
    // 2), a press at (3.2, 2.1) is 0.2 off and draws an exit; (3.1, 2.1) falls through to
    // selecting.
    if (std::max(std::abs(room->position.x - point.x), std::abs(room->position.y - point.y)) > kExitGrip) {
      state.gesture = gesture::DrawingExit{room->room, room->position, point};
      return Action<Message>::consumed(true);
    }
  }
  const auto e = entity_at(point);
  if (!e) {
    state.gesture = gesture::RubberBand{mods.shift, point, point};
    return Action<Message>::consumed(true);
  }
  const bool was_selected = selection.contains(*e);
  state.gesture = gesture::Pressed{*e, was_selected, mods.shift, relative, point};
  if (!was_selected) return Action<Message>::publish(message::Select{*e, mods.shift}, true);
  return Action<Message>::consumed(true);
}

Action<Message> MapEditor::handle(EditorCanvasState& state, const CanvasInput& in) const {
  if (const auto* m = std::get_if<input::ModifiersChanged>(&in.event)) {
    state.modifiers = m->modifiers;
    return Action<Message>::ignored();
  }
  if (std::holds_alternative<input::EscapePressed>(in.event)) {
    if (std::holds_alternative<gesture::Idle>(state.gesture)) return Action<Message>::ignored();
    // Gestures other than panning publish their result on release, so dropping one here cancels
    // it. Pan steps and a selection already published stay in effect.
    state.gesture = gesture::Idle{};
    return Action<Message>::consumed(true);
  }
  // Must come before the bounds check: a drag let go outside the canvas still has to end. It then
  // uses the last point recorded inside, since moves outside are ignored below.
  if (std::holds_alternative<input::Released>(in.event)) return released(state, in);
  if (!in.cursor || !in.bounds.contains(*in.cursor)) return Action<Message>::ignored();
  const Vec2 point = map_point(*in.cursor, in.bounds);
  const Vec2 relative = *in.cursor - in.bounds.position();
  if (std::holds_alternative<input::Moved>(in.event)) return moved(state, point, relative);
  if (const auto* p = std::get_if<input::Pressed>(&in.event)) return pressed(state, p->button, point, relative);
  // Asked before the pixel-wheel pan, because the same event zooms when control or command is held
  // and pans otherwise.
  if (const auto notches = zoom_notches(state, in)) return zoom(in.cursor, in.bounds, *notches);
  if (const auto* w = std::get_if<input::WheelPixels>(&in.event)) {
    return Action<Message>::publish(message::PanTo{pan + Vec2{w->dx, w->dy} / scale}, true);
  }
  return Action<Message>::ignored();
}

CursorShape MapEditor::cursor(const EditorCanvasState& state, Rect bounds, std::optional<Vec2> at) const {
  const Gesture& g = state.gesture;
  if (std::holds_alternative<gesture::Panning>(g)) return CursorShape::Grabbing;
  if (std::holds_alternative<gesture::Moving>(g)) return CursorShape::Move;
  if (std::holds_alternative<gesture::RubberBand>(g) || std::holds_alternative<gesture::DrawingExit>(g) ||
      std::holds_alternative<gesture::DrawingRect>(g)) {
    return CursorShape::Crosshair;
  }
  auto resize_cursor = [](int handle) {
    switch (handle % 4) {
      // Handles four apart share a shape: 1 and 5 both give ResizeVertical.
      case 0: return CursorShape::ResizeDiagonalDown;
      case 1: return CursorShape::ResizeVertical;
      case 2: return CursorShape::ResizeDiagonalUp;
      default: return CursorShape::ResizeHorizontal;
    }
  };
  // Active gestures are answered before the bounds check, so their cursor shape holds even when
  // the pointer leaves the canvas.
  if (const auto* r = std::get_if<gesture::Resizing>(&g)) return resize_cursor(r->handle);
  if (!at || !bounds.contains(*at)) return CursorShape::Default;
  const Vec2 p = map_point(*at, bounds);
  if (const auto h = handle_at(p)) return resize_cursor(h->handle);
  if (const auto room = room_at_with_center(p)) {
    const float off = std::max(std::abs(room->position.x - p.x), std::abs(room->position.y - p.y));
    return off > kExitGrip ? CursorShape::Crosshair : CursorShape::Pointer;
  }
  if (entity_at(p)) return CursorShape::Pointer;
  return CursorShape::Default;
}

std::optional<float> MapEditor::zoom_notches(const EditorCanvasState& state, const CanvasInput& in) {
  if (const auto* w = std::get_if<input::WheelLines>(&in.event)) return w->dy;
  if (const auto* w = std::get_if<input::WheelPixels>(&in.event)) {
    // Thirty pixels make one notch, with at most one notch per event: 15 gives 0.5 and 90 gives 1.
    if (state.modifiers.control || state.modifiers.command) return std::clamp(w->dy / 30.0F, -1.0F, 1.0F);
  }
  return std::nullopt;
}

}  // namespace korvel::map_widget::map_editor
