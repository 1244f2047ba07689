#pragma once

// Atlases: named folders of areas, as stored and as an atlas list shows them.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/map_ids.h"
#include "cloud/map/utc_time.h"

namespace korvel::map {

struct Atlas {
  AtlasId id;
  std::optional<boost::uuids::uuid> user_id;
  std::string name;
  UtcTime created_at{};

  friend bool operator==(const Atlas&, const Atlas&) = default;
};

struct AtlasListItem {
  AtlasId id;
  std::string name;
  UtcTime created_at{};
  std::int64_t area_count = 0;
  bool is_owner = false;
  bool can_admin = false;
  std::optional<std::string> owner_nickname;

  friend bool operator==(const AtlasListItem&, const AtlasListItem&) = default;
};

}  // namespace korvel::map
