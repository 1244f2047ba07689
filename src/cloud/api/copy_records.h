#pragma once

// The copies the service makes of an area or a whole atlas for the user,
// exactly as the user sees them: what is not shared with them is not copied.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {

// Both optional: an absent one leaves its key out, never null.
struct AreaCopyRequest {
  std::optional<std::string> name{};
  std::optional<map::AtlasId> atlas_id{};
};

struct AtlasCopyReport {
  map::AtlasId atlas_id;
  std::string name;
  std::vector<map::AreaId> copied;
  // The areas the service left out, as not copyable.
  std::vector<map::AreaId> skipped;

  friend bool operator==(const AtlasCopyReport&, const AtlasCopyReport&) = default;
};

[[nodiscard]] Json to_json(const AreaCopyRequest& request);

Status read_value(const Json& v, AtlasCopyReport& out);

}  // namespace korvel::cloud::api
