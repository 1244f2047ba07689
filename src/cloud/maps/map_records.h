#pragma once

// The records of the cloud map routes, read from an answer's "data" member:
// the map records by their own JSON forms, and the atlas rows, sync rows and
// viewer identity that only the service sends. Lists fail whole at their
// first element that does not read.

#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/map/area_document.h"
#include "cloud/map/atlas.h"
#include "cloud/map/sync_row.h"

namespace korvel::cloud::maps {

// R is map::Area, AreaWithDetails, Room, Exit, Label, Shape, Atlas, a vector
// of Area, AtlasListItem or SyncRow, or boost::uuids::uuid for "/me" (an
// object whose "id" is the viewer's).
template <class R>
[[nodiscard]] Result<R> read_data(const Json& data);

}  // namespace korvel::cloud::maps
