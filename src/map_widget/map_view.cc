/*
 * Keeps the map view in step with the player and with pan, zoom and hover messages. update is the
 * entry point: a move within the shown area pans to the room, while a move to another area is
 * parked in pending and the map fades out. Animation ticks return through update as well; once the
 * fade is low enough, fade_ticked puts the parked area, player, level and pan in place and fades
 * back in. zoom is const and merely computes a message, which update later applies.
 */
#include "map_widget/map_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "map_widget/map_debug.h"
#include "map_widget/map_view_text.h"

namespace korvel::map_widget::map_view {

using Result = ui::window_kit::Update<Message, HoverEvent>;

void MapView::player_moved_here(std::optional<map::RoomNumber> room) {
  level = 0;
  if (!room) {
    player.reset();
    return;
  }
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  const mapper::RoomPtr found = atlas->find_room(map::RoomKey{area, *room});
  if (!found) return;
  player = RoomRef{area, *room};
  // Pan is the negated map position at the middle of the view, so negating the room's coordinates
  // centres it.
  const Vec2 target{-found->x, -found->y};
  bool visible = false;
  if (viewport) {
    const Vec2 p = pan.value();
    const float w = viewport->x / scale;
    const float h = viewport->y / scale;
    const float left = -p.x - w / 2;
    const float top = -p.y - h / 2;
    // An 800 by 600 viewport at scale 40 spans 20 by 15 units; with pan (-5, -3) it covers x from
    // -5 to 15 and y from -4.5 to 10.5. A room inside is reached by animation, one outside by a
    // jump, as is any room while the viewport is unset.
    visible = left <= found->x && found->x <= left + w && top <= found->y && found->y <= top + h;
  }
  if (map_debug_enabled()) {
    map_debug_line(fmt::format("map update: player -> room {} target={} visible={} (animate={})", *room,
                               vec_text(target), visible, visible));
  }
  if (visible) pan.set_target(target);
  else pan.settle(target);
  level = found->level;
}

void MapView::player_moved_elsewhere(const map::AreaId& to, std::optional<map::RoomNumber> room) {
  PendingSwitch next{std::nullopt, to, 0, pan.value()};
  if (room) {
    const mapper::AtlasPtr atlas = mapper.get_current_atlas();
    if (const mapper::RoomPtr found = atlas->find_room(map::RoomKey{to, *room})) {
      next.player = RoomRef{to, *room};
      next.level = found->level;
      next.pan = {-found->x, -found->y};
    }
  }
  // Replaces a switch still waiting, so the latest destination wins. The old area stays on show
  // until the fade-out ends.
  pending = next;
  fade_state = FadeState::FadingOut;
  fade.set_target(0.0F);
}

void MapView::pan_ticked(const AnimationEvent<Vec2>& event) {
  const Vec2 old = pan.value();
  pan.apply(event);
  if (!std::holds_alternative<AnimationEvent<Vec2>::Tick>(event.kind)) return;
  const Vec2 d = pan.value() - old;
  const float step = std::hypot(d.x, d.y);
  bool trips = !std::isfinite(step);
  if (!trips && viewport && scale > 0 && std::isfinite(scale)) {
    const float diagonal = std::hypot(viewport->x / scale, viewport->y / scale);
    // With 20 by 15 units in view the diagonal is 25, so a single tick of more than 250 units
    // trips the guard and the pan lands on its target at once.
    trips = diagonal > 0 && step > 10 * diagonal;
  }
  if (!trips) return;
  if (map_debug_enabled()) {
    map_debug_line(fmt::format("map update: velocity guard tripped, settling at {} (was {})", vec_text(pan.target()),
                               vec_text(old)));
  }
  pan.settle(pan.target());
}

void MapView::fade_ticked(const AnimationEvent<float>& event) {
  fade.apply(event);
  switch (fade_state) {
    case FadeState::FadingIn:
      if (std::abs(1.0F - fade.value()) <= 0.02F) fade_state = FadeState::Idle;
      break;
    case FadeState::FadingOut:
      if (fade.value() <= 0.02F) {
        if (pending) {
          // Emptied as it is taken, so a later tick cannot apply the same switch twice. All four
          // values change together, so no frame pairs the new area with the old pan.
          PendingSwitch next = *std::exchange(pending, std::nullopt);
          area = next.area;
          player = next.player;
          level = next.level;
          pan.settle(next.pan);
        }
        fade_state = FadeState::FadingIn;
        fade.set_target(1.0F);
      }
      break;
    case FadeState::Idle: break;
  }
}

Result MapView::update(Message m) {
  return std::visit(
      [&](auto& msg) -> Result {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, message::PlayerMoved>) {
          if (msg.area == area) player_moved_here(msg.room);
          else player_moved_elsewhere(msg.area, msg.room);
        } else if constexpr (std::is_same_v<T, message::PanTo>) {
          pan.settle(msg.pan);
        } else if constexpr (std::is_same_v<T, message::Zoomed>) {
          scale = msg.scale;
          if (msg.pan) pan.settle(*msg.pan);
        } else if constexpr (std::is_same_v<T, message::Hovered>) {
          hovered = msg.room;
          return Result::with_event(msg.room);
        } else if constexpr (std::is_same_v<T, message::PanAnimation>) {
          pan_ticked(msg.event);
        } else {
          // Takes every alternative not named above as a fade event, so a new message type needs
          // its own branch before this one.
          fade_ticked(msg.event);
        }
        return Result::none();
      },
      m);
}

Action<Message> MapView::zoom(std::optional<Vec2> cursor, Rect bounds, float delta) const {
  if (!((delta < 0 && scale > kMinScale) || (delta > 0 && scale < kMaxScale))) return Action<Message>::consumed();
  const float next = std::clamp((delta / 10.0F + 1.0F) * scale, kMinScale, kMaxScale);
  if (!cursor) return Action<Message>::publish(message::Zoomed{next, std::nullopt}, true);
  const Vec2 centre = bounds.position() + bounds.size() * 0.5F;
  // Builds on the pan's target, so zooming during an animation continues from where it was
  // heading. At scale 40 a delta of 1 gives 44, and a cursor 100 pixels right of centre lowers x
  // by 0.25.
  const Vec2 moved = pan.target() - (*cursor - centre) * ((next - scale) / (scale * scale));
  return Action<Message>::publish(message::Zoomed{next, moved}, true);
}

}  // namespace korvel::map_widget::map_view
