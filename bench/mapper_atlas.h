#pragma once

// The atlases the mapper benchmarks run on: generated areas of 1,000 rooms
// (25 by 20 rooms on 2 levels, 2 to 4 exits a room, descriptions of 100 to
// 400 bytes), side by side and joined edge to edge, so that an atlas of N
// rooms is N / 1,000 areas and a path can cross all of them. One atlas is
// kept at a time.

#include <cstddef>
#include <memory>

#include "cloud/mapper/generated_atlas.h"

namespace korvel::bench {

inline test::GeneratedAtlasOptions atlas_options(std::size_t rooms) {
  test::GeneratedAtlasOptions o;
  o.areas = static_cast<int>(rooms / 1000);
  o.area.seed = 53;
  o.area.columns = 25;
  o.area.rows = 20;
  o.area.levels = 2;
  o.area.min_description = 100;
  o.area.max_description = 400;
  return o;
}

inline const mapper::AtlasCache& atlas_of(std::size_t rooms) {
  static std::size_t held = 0;
  static std::shared_ptr<const mapper::AtlasCache> atlas;
  if (held != rooms) {
    atlas.reset();
    atlas = std::make_shared<const mapper::AtlasCache>(test::generated_atlas(atlas_options(rooms)));
    held = rooms;
  }
  return *atlas;
}

}  // namespace korvel::bench
