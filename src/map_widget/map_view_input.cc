/*
 * Turns canvas input into messages while leaving the view as it is: handle is const and writes
 * only to the caller's MapDragState, which carries the modifiers and the drag from one event to
 * the next. Modifier changes and releases come before the cursor check, so a drag also ends
 * outside the canvas. A move pans during a drag and otherwise goes to hover_test.
 */
#include <algorithm>
#include <cmath>

#include "map_widget/map_view.h"

namespace korvel::map_widget::map_view {

std::optional<Message> MapView::hover_test(Vec2 local, Vec2 size) const {
  // Undoes the transform used in drawing: at scale 40, without pan, the point (440, 300) of an 800
  // by 600 canvas is (1, 0) on the map.
  const Vec2 m = local / scale - size / (2 * scale) - pan.value();
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  std::optional<map::RoomNumber> first;
  if (const mapper::AreaPtr cache = atlas->get_area(area)) {
    cache->with_rooms_in(m.x - 0.25F, m.y - 0.25F, m.x + 0.25F, m.y + 0.25F, [&](const mapper::RoomPtr& r) {
      // This lookup is given no level, so other levels are filtered out here; the first match
      // wins.
      if (!first && r->level == level && std::abs(r->x - m.x) < 0.25F && std::abs(r->y - m.y) < 0.25F) {
        first = r->room_number;
      }
    });
  }
  // Answers only when the hovered room changes, so moving within one room sends nothing.
  if (first && hovered != RoomRef{area, *first}) return message::Hovered{RoomRef{area, *first}};
  if (!first && hovered) return message::Hovered{std::nullopt};
  return std::nullopt;
}

Action<Message> MapView::handle(MapDragState& state, const CanvasInput& in) const {
  if (const auto* m = std::get_if<input::ModifiersChanged>(&in.event)) {
    state.modifiers = m->modifiers;
    return Action<Message>::ignored();
  }
  if (std::holds_alternative<input::Released>(in.event)) {
    state.dragging = false;
    return Action<Message>::ignored();
  }
  if (!in.cursor || !in.bounds.contains(*in.cursor)) return Action<Message>::ignored();
  const Vec2 local = *in.cursor - in.bounds.position();
  if (const auto* w = std::get_if<input::WheelLines>(&in.event)) return zoom(in.cursor, in.bounds, w->dy);
  if (const auto* w = std::get_if<input::WheelPixels>(&in.event)) {
    if (state.modifiers.control || state.modifiers.command) {
      // Thirty pixels count as one wheel line, capped at one per event: 15 gives 0.5, 45 gives 1.
      return zoom(in.cursor, in.bounds, std::clamp(w->dy / 30.0F, -1.0F, 1.0F));
    }
    // Adds to the target, not the current value, so quick scrolls add up while the pan is still
    // moving.
    return Action<Message>::publish(message::PanTo{pan.target() + Vec2{w->dx, w->dy} / scale}, true);
  }
  if (const auto* p = std::get_if<input::Pressed>(&in.event)) {
    if (p->button != Button::Right) return Action<Message>::ignored();
    state.dragging = true;
    // Takes the pan as drawn now, so a drag begun during an animation starts from what is on
    // screen.
    state.start_pan = pan.value();
    state.start_cursor = local;
    return Action<Message>::consumed(true);
  }
  if (std::holds_alternative<input::Moved>(in.event)) {
    if (state.dragging) {
      // Measured from the start of the drag, so skipped moves add no error: 80 pixels at scale 40
      // is 2 units.
      return Action<Message>::publish(message::PanTo{state.start_pan + (local - state.start_cursor) / scale}, true);
    }
    if (auto hover = hover_test(local, in.bounds.size())) return Action<Message>::publish(std::move(*hover), false);
    return Action<Message>{std::nullopt, false, true};
  }
  return Action<Message>::ignored();
}

}  // namespace korvel::map_widget::map_view
