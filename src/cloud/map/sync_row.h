#pragma once

// One row of a storage's area listing: what the sync engine compares to tell
// changed, new and vanished areas apart.

#include <cstdint>
#include <string>

#include "cloud/map/map_ids.h"

namespace korvel::map {

// Rows made from an area without access information carry this fingerprint.
inline constexpr std::string_view kLegacyFingerprint = "legacy";

struct SyncRow {
  AreaId area_id;
  std::int64_t rev = 0;
  // Opaque; changes whenever the viewer's access to the area does.
  std::string access_fingerprint;

  friend bool operator==(const SyncRow&, const SyncRow&) = default;
};

}  // namespace korvel::map
