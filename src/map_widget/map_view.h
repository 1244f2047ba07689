#pragma once

// The read-only map of a session: one area on one level, following the
// player's room with a spring-animated pan, fading out and in when the
// player enters another area, zooming around the cursor and reporting the
// room under it. It reads the mapper's published snapshot at every draw,
// player move and hover test, and never changes the map.

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "cloud/mapper/mapper.h"
#include "map_widget/animation.h"
#include "map_widget/canvas_event.h"
#include "map_widget/frame.h"
#include "map_widget/layer_cache.h"
#include "map_widget/map_view_message.h"
#include "ui/window_kit/update.h"

namespace korvel::map_widget {

namespace map_view {

// The hovered room, when a hover message changed it.
using HoverEvent = std::optional<RoomRef>;

enum class FadeState { Idle, FadingOut, FadingIn };

struct PendingSwitch {
  std::optional<RoomRef> player;
  map::AreaId area;
  std::int32_t level = 0;
  Vec2 pan;
};

// The canvas's own state between events.
struct MapDragState {
  bool dragging = false;
  Vec2 start_pan;
  Vec2 start_cursor;
  Modifiers modifiers;
};

inline constexpr float kMinScale = 2.0F;
inline constexpr float kMaxScale = 200.0F;

class MapView {
 public:
  explicit MapView(mapper::Mapper mapper) : mapper(std::move(mapper)) {}

  ui::window_kit::Update<Message, HoverEvent> update(Message message);
  // A zoom by `delta` wheel units at the cursor; always captured.
  [[nodiscard]] Action<Message> zoom(std::optional<Vec2> cursor, Rect bounds, float delta) const;
  // The canvas's event handler.
  [[nodiscard]] Action<Message> handle(MapDragState& state, const CanvasInput& input) const;
  // One frame of `size` pixels; the only writer of `viewport`. `bounds` is
  // the canvas in window coordinates, for the diagnostics.
  void draw(Frame& frame, Rect bounds);

  std::optional<RoomRef> player;
  std::optional<RoomRef> hovered;
  SpringVec2 pan{0.2F, 1.0F};
  Transition fade{1.0F, std::chrono::milliseconds(100)};
  mapper::Mapper mapper;
  map::AreaId area;
  std::optional<PendingSwitch> pending;
  std::int32_t level = 0;
  float scale = 40.0F;
  std::optional<Vec2> viewport;
  FadeState fade_state = FadeState::Idle;

 private:
  [[nodiscard]] std::optional<LayerCache::Drawn> draw_cached(Frame& frame, const mapper::AtlasPtr& atlas,
                                                             const mapper::AreaCache& cache, Rect bounds, Vec2 p,
                                                             float opacity);
  LayerCache layers_;
  void player_moved_here(std::optional<map::RoomNumber> room);
  void player_moved_elsewhere(const map::AreaId& to, std::optional<map::RoomNumber> room);
  void pan_ticked(const AnimationEvent<Vec2>& event);
  void fade_ticked(const AnimationEvent<float>& event);
  [[nodiscard]] std::optional<Message> hover_test(Vec2 local, Vec2 size) const;
};

}  // namespace map_view
}  // namespace korvel::map_widget
