#pragma once

// The handles to the mapper's snapshot and the id sets it is queried with,
// declared without the caches themselves (area_cache.h, atlas_cache.h).

#include <memory>
#include <unordered_set>

#include "cloud/map/map_ids.h"

namespace korvel::mapper {

using map::AreaId;

class AreaCache;
class AtlasCache;

using AreaPtr = std::shared_ptr<const AreaCache>;
using AtlasPtr = std::shared_ptr<const AtlasCache>;

using AreaIdSet = std::unordered_set<AreaId>;
using AtlasIdSet = std::unordered_set<map::AtlasId>;

}  // namespace korvel::mapper
