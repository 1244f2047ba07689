#pragma once

// What the read-only map of a session (map_view.h) is told: the player's
// moves, pans, zooms, hovers and animation steps. Apart from the view, so
// that those who only pass messages on don't parse the mapper.

#include <optional>
#include <utility>
#include <variant>

#include "cloud/map/map_ids.h"
#include "map_widget/animation.h"
#include "map_widget/geometry.h"

namespace korvel::map_widget {

using RoomRef = std::pair<map::AreaId, map::RoomNumber>;

namespace map_view {

namespace message {
struct PlayerMoved {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
struct PanTo {
  Vec2 pan;
};
struct Zoomed {
  float scale = 40.0F;
  std::optional<Vec2> pan;
};
struct Hovered {
  std::optional<RoomRef> room;
};
struct PanAnimation {
  AnimationEvent<Vec2> event;
};
struct FadeAnimation {
  AnimationEvent<float> event;
};
}  // namespace message

using Message = std::variant<message::PlayerMoved, message::PanTo, message::Zoomed, message::Hovered,
                             message::PanAnimation, message::FadeAnimation>;

}  // namespace map_view

}  // namespace korvel::map_widget
