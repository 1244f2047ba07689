#pragma once

// The JSON bodies that carry patches and exit destinations to the cloud
// service.

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json/pretty_writer.h"
#include "cloud/map/exit.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/map_patches.h"

namespace korvel::map {

// Compact objects with every field of the patch in declaration order, null
// when absent, but for is_secret (and a shape's "radius", as the service
// names border_radius), left out when absent. A float that is not finite is
// refused: null would mean "unchanged" to the service.
[[nodiscard]] Result<std::string> write_label_updates(const LabelUpdates& patch);
[[nodiscard]] Result<std::string> write_shape_updates(const ShapeUpdates& patch);

// Members of the exit creation and exit patch bodies, whose other members
// the cloud client writes: "to_area_id" (the UUID text or null),
// "to_room_number" (an integer or null) and "style" (its name or null).
void write_to_area_id_member(json::PrettyWriter& out, const std::optional<AreaId>& area);
void write_to_room_number_member(json::PrettyWriter& out, const std::optional<RoomNumber>& room);
void write_style_member(json::PrettyWriter& out, const std::optional<ExitStyle>& style);

}  // namespace korvel::map
