#pragma once

// Where a later snapshot of an area draws the read-only view's layers
// otherwise than an earlier one, so that an edit redraws only the pictures
// it touches.

#include <cstdint>
#include <optional>
#include <vector>

#include "cloud/mapper/atlas_cache.h"
#include "map_widget/map_view_layers.h"

namespace korvel::map_widget::map_view {

// The boxes (map units) of every room, exit, label and shape of `area` that
// `level` shows at `scale` and that differs between the two snapshots, as
// drawn before and after, wide enough for every picture that draws it;
// empty when nothing shown changed. None when the change is too wide to be
// worth telling apart, or reaches past the area (another area's name).
std::optional<std::vector<Box>> changed_boxes(const mapper::AtlasCache& before, const mapper::AtlasCache& after,
                                              const map::AreaId& area, std::int32_t level, float scale);

}  // namespace korvel::map_widget::map_view
