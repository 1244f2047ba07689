#pragma once

// What the application asks of a session's map object: its exclusions and
// disabled areas, and a wake-up of its background sync; and the mapper
// itself, for the map editor windows opened on it.

#include <optional>
#include <string>

#include "cloud/map/map_ids.h"
#include "core/config/map_scopes.h"

namespace korvel::mapper {
class Mapper;
}

namespace korvel::ui::window_kit {

// What the map's snapshot holds of one area.
struct CachedArea {
  std::string name;
  std::optional<map::AtlasId> atlas;
};

class MapperLink {
 public:
  virtual ~MapperLink() = default;
  virtual void set_disabled_areas(const config::AreaIdSet& areas) = 0;
  virtual void set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) = 0;
  // One background sync pass; a wake-up while one is pending is absorbed.
  virtual void poke() = 0;
  // The session ends: map requests still in flight end now, not at their
  // time-outs.
  virtual void shut_down() {}
  // The mapper a map editor edits; none where there is no real map (a
  // stand-in of tests).
  [[nodiscard]] virtual const mapper::Mapper* map() const { return nullptr; }

  // Session-only areas and those held in the server's local files belong to
  // no map scope.
  [[nodiscard]] virtual bool is_session_or_local(const map::AreaId& /*area*/) const { return false; }
  // None when the snapshot does not hold the area.
  [[nodiscard]] virtual std::optional<CachedArea> cached_area(const map::AreaId& /*area*/) const { return {}; }
  // The atlas name the first of its areas in the snapshot carries (an empty
  // one counts); none when no area carries one.
  [[nodiscard]] virtual std::optional<std::string> atlas_name(const map::AtlasId& /*atlas*/) const { return {}; }
  // Why this map has no cloud maps, when it has none; the user is told.
  [[nodiscard]] virtual std::optional<std::string> cloud_off_reason() const { return {}; }
};

}  // namespace korvel::ui::window_kit
