// Switching areas off and the map scopes' exclusions: only the snapshot's
// sets change; each setter takes the other sets from the snapshot it
// replaces, so the setters and the edits compose.

#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper {

AreaIdSet Mapper::disabled_areas() const { return *get_current_atlas()->exclusions().disabled_areas; }

bool Mapper::is_area_enabled(const AreaId& area) const {
  return !get_current_atlas()->exclusions().disabled_areas->contains(area);
}

void Mapper::set_area_enabled(const AreaId& area, bool enabled) const {
  inner_->atlas.update([&](const AtlasPtr& current) -> AtlasPtr {
    AreaIdSet disabled = *current->exclusions().disabled_areas;
    const bool changed = enabled ? disabled.erase(area) > 0 : disabled.insert(area).second;
    if (!changed) return current;
    return share(current->with_disabled_areas(std::make_shared<const AreaIdSet>(std::move(disabled))));
  });
}

void Mapper::set_disabled_areas(AreaIdSet areas) const {
  const auto shared = std::make_shared<const AreaIdSet>(std::move(areas));
  inner_->atlas.update([&](const AtlasPtr& current) { return share(current->with_disabled_areas(shared)); });
}

void Mapper::set_scope_exclusions(AtlasIdSet atlases, AreaIdSet areas) const {
  const auto shared_atlases = std::make_shared<const AtlasIdSet>(std::move(atlases));
  const auto shared_areas = std::make_shared<const AreaIdSet>(std::move(areas));
  inner_->atlas.update([&](const AtlasPtr& current) {
    return share(current->with_exclusions(
        Exclusions{current->exclusions().disabled_areas, shared_atlases, shared_areas}));
  });
}

}  // namespace korvel::mapper
