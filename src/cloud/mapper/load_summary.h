#pragma once

// What the first load of a session's maps found, for its report and the
// start-up figures; apart from the mapper so that the runtime can name it
// without the mapper's caches.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cloud/map/map_ids.h"

namespace korvel::mapper {

struct AreaLoadStat {
  std::string name;
  map::AreaId area_id;
  std::int64_t rev = 0;
  std::chrono::steady_clock::duration fetch_time{};
  std::uint8_t source = 2;
  // Someone else's: it names an owner, or its access says not owned.
  bool shared = false;
};

// A listed area whose document did not arrive or could not be read.
struct AreaLoadFailure {
  std::string name;
  map::AreaId area_id;
  std::string message;
};

// A kept area file the load could not read, or read with its repeated room
// numbers merged (backends::MapFileNote).
struct AreaFileNote {
  std::string path;
  std::string text;
  std::size_t merged = 0;

  friend bool operator==(const AreaFileNote&, const AreaFileNote&) = default;
};

struct LoadMapsSummary {
  std::chrono::steady_clock::duration listing_time{};
  // One per area fetched, in listing order.
  std::vector<AreaLoadStat> areas;
  std::vector<AreaLoadFailure> failed;
  // Listed areas the load left to the sync engine: being fetched by it, or
  // past the failures one pass may meet.
  std::size_t not_fetched = 0;
  std::vector<AreaFileNote> file_notes;
};

}  // namespace korvel::mapper
