#pragma once

// Atlases for the mapper's tests and benchmarks: generated areas laid side
// by side, each joined to the next by a pair of exits between facing edge
// rooms, so that paths cross areas.

#include <vector>

#include "cloud/mapper/atlas_cache.h"
#include "support/map_generator.h"

namespace korvel::test {

struct GeneratedAtlasOptions {
  int areas = 4;
  MapGeneratorOptions area;
};

inline std::vector<map::AreaWithDetails> generated_area_documents(const GeneratedAtlasOptions& options) {
  std::vector<map::AreaWithDetails> docs;
  for (int i = 0; i < options.areas; ++i) {
    MapGeneratorOptions o = options.area;
    o.seed = options.area.seed + static_cast<std::uint64_t>(i);
    docs.push_back(generate_area(o));
  }
  const MapGenerator grid(options.area);
  const int last_column = options.area.columns - 1;
  for (std::size_t i = 0; i + 1 < docs.size(); ++i) {
    // Row r of this area's east edge leads to row r of the next one's west
    // edge, on level 0, for every third row.
    for (int row = 0; row < options.area.rows; row += 3) {
      const int from = grid.room_number(last_column, row, 0);
      const int to = grid.room_number(0, row, 0);
      map::Exit east;
      east.id = boost::uuids::uuid{};
      east.id.data[0] = 0xe0;
      east.id.data[1] = static_cast<std::uint8_t>(i);
      east.id.data[2] = static_cast<std::uint8_t>(i >> 8);
      east.id.data[3] = static_cast<std::uint8_t>(row);
      east.id.data[4] = static_cast<std::uint8_t>(row >> 8);
      east.from_direction = map::ExitDirection::East;
      east.to_area_id = docs[i + 1].area.id;
      east.to_room_number = to;
      east.to_direction = map::ExitDirection::West;
      map::Exit west = east;
      west.id.data[0] = 0xf0;
      west.from_direction = map::ExitDirection::West;
      west.to_area_id = docs[i].area.id;
      west.to_room_number = from;
      west.to_direction = map::ExitDirection::East;
      docs[i].rooms[static_cast<std::size_t>(from - 1)].exits.push_back(east);
      docs[i + 1].rooms[static_cast<std::size_t>(to - 1)].exits.push_back(west);
    }
  }
  return docs;
}

inline mapper::AtlasCache generated_atlas(const GeneratedAtlasOptions& options, mapper::Exclusions exclusions = {}) {
  mapper::AreaMap areas;
  for (map::AreaWithDetails& doc : generated_area_documents(options)) {
    const map::AreaId id = doc.area.id;
    areas.emplace(id, std::make_shared<const mapper::AreaCache>(mapper::AreaCache::new_with_area(std::move(doc))));
  }
  return mapper::AtlasCache::new_with_exclusions(std::move(areas), std::move(exclusions));
}

}  // namespace korvel::test
