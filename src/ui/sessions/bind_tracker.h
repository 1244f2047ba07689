#pragma once

// What a session remembers of the map binding while it is open: the target
// its location reports keep landing in, and the targets the user took back
// or was offered. Never stored; a new session starts afresh.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "cloud/map/map_ids.h"

namespace korvel::ui::sessions {

// What gets bound to a server: an area of an atlas is always bound through
// its atlas.
struct BindTarget {
  std::variant<map::AtlasId, map::AreaId> id;

  static BindTarget atlas(map::AtlasId atlas) { return {atlas}; }
  static BindTarget area(map::AreaId area) { return {area}; }
  [[nodiscard]] const map::AtlasId* as_atlas() const { return std::get_if<map::AtlasId>(&id); }
  [[nodiscard]] const map::AreaId* as_area() const { return std::get_if<map::AreaId>(&id); }

  friend bool operator==(const BindTarget&, const BindTarget&) = default;
  friend bool operator<(const BindTarget& a, const BindTarget& b) {
    if (a.id.index() != b.id.index()) return a.id.index() < b.id.index();
    if (const auto* atlas = a.as_atlas()) return atlas->value < b.as_atlas()->value;
    return a.as_area()->value < b.as_area()->value;
  }
};

// What a binding toast's button does.
struct BindToastAction {
  enum class Kind : std::uint8_t { UndoBind, ShowHere };
  Kind kind = Kind::UndoBind;
  BindTarget target;
  friend bool operator==(const BindToastAction&, const BindToastAction&) = default;
};

struct ToastButton {
  std::string label;
  BindToastAction action;
  friend bool operator==(const ToastButton&, const ToastButton&) = default;
};

// Location reports bind a target only after this many in a row inside it.
inline constexpr std::uint32_t kLocateStreakToBind = 10;

struct BindTracker {
  std::optional<BindTarget> locate_candidate;
  std::uint32_t locate_streak = 0;
  std::set<BindTarget> declined;        // the user undid their binding in this session
  std::set<BindTarget> rescue_offered;  // offered at most once a session
};

}  // namespace korvel::ui::sessions
