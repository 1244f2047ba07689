#pragma once

// The JSON bodies of the cloud map routes: compact objects, keys in the
// order of their record. Patches write every field on every request, null
// for one the patch leaves alone, except the few the service reads only
// when present (is_secret, an exit's style and clear_to, a room's
// external_id). A float that is not finite, or a text that is not UTF-8,
// fails the body: null would tell the service "unchanged" and the change
// would be lost unseen.

#include <optional>
#include <string>

#include "base/error.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/map/creation_args.h"
#include "cloud/map/map_patches.h"

namespace korvel::cloud::maps {

// {"name":…,"atlas_id":… or null}
[[nodiscard]] Result<std::string> create_area_body(const backends::CreateAreaRequest& request);
// "name" when set, then "atlas_id" (the id, or null for none) when set.
[[nodiscard]] Result<std::string> area_updates_body(const backends::AreaUpdates& updates);
// {"name":…}, an atlas's.
[[nodiscard]] Result<std::string> name_body(const std::string& name);
// {"value":…}, a property's.
[[nodiscard]] Result<std::string> value_body(const std::string& value);
[[nodiscard]] Result<std::string> room_updates_body(const map::RoomUpdates& updates);
[[nodiscard]] Result<std::string> exit_updates_body(const map::ExitUpdates& updates);
// Destination, path and command null when absent; style and is_secret left out.
[[nodiscard]] Result<std::string> exit_args_body(const map::ExitArgs& args);
[[nodiscard]] Result<std::string> label_args_body(const map::LabelArgs& args);
[[nodiscard]] Result<std::string> shape_args_body(const map::ShapeArgs& args);

}  // namespace korvel::cloud::maps
