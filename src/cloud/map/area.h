#pragma once

// The header record of an area and the viewer's rights on it.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/map_ids.h"
#include "cloud/map/utc_time.h"

namespace korvel::map {

// What the viewer may do with an area.
struct AreaAccess {
  bool is_owner = false;
  bool can_edit = false;
  // Pass read access on to others, one level deep.
  bool can_reshare = false;
  // Make and keep copies (exporting to scripts needs it).
  bool can_copy = false;
  // Rename, delete, move, manage shares and reveal secrets.
  bool can_admin = false;
  // The viewer's copy holds the content marked secret.
  bool include_secrets = false;

  // 16 lower-case hexadecimal characters that change whenever a right
  // changes: the first 8 bytes of SHA-256 over "v2|" and the six flags as
  // 0 or 1, joined by "|" (an owner alone gives "v2|1|0|0|0|0|0").
  std::string fingerprint() const;

  friend bool operator==(const AreaAccess&, const AreaAccess&) = default;
};

struct Area {
  AreaId id;
  // The account the source records for the area; none for areas made here.
  std::optional<boost::uuids::uuid> user_id;
  std::optional<AtlasId> atlas_id;
  std::optional<std::string> atlas_name;
  std::string name;
  UtcTime created_at{};
  // Raised by each change of the area's content.
  std::int64_t rev = 0;
  std::optional<AreaAccess> access;
  std::optional<std::string> owner_nickname;
  std::optional<AreaId> copied_from_area_id;
  std::optional<std::int64_t> copied_from_rev;
  std::optional<UtcTime> copied_at;
  // Areas carrying the same token are copies of one map.
  std::optional<std::string> family_token;

  friend bool operator==(const Area&, const Area&) = default;
};

}  // namespace korvel::map
