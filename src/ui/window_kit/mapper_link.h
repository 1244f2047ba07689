#pragma once

// What the application asks of a session's map object: its exclusions and
// disabled areas, and a wake-up of its background sync; and the mapper
// itself, for the map editor windows opened on it.

#include "core/config/map_scopes.h"

namespace korvel::mapper {
class Mapper;
}

namespace korvel::ui::window_kit {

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
};

}  // namespace korvel::ui::window_kit
