// The loopback map service hands out identifiers that stay distinct past
// the 255th, as a person trying the windows by hand soon goes.

#include <set>

#include <gtest/gtest.h>

#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"

namespace korvel::test {
namespace {

TEST(CloudMapServiceIds, AreasAndAtlasesKeepDistinctIdentifiers) {
  CloudMapService maps("tok", map::parse_uuid_text("5e55105e-0000-4000-8000-00000000000a").value());
  std::set<std::string> areas;
  std::set<std::string> atlases;
  for (int i = 0; i < 300; ++i) {
    areas.insert(maps.add_area("a").to_string());
    areas.insert(maps.insert_area(map::AreaWithDetails{}).to_string());
    atlases.insert(maps.insert_atlas(map::Atlas{}).to_string());
  }
  EXPECT_EQ(areas.size(), 600U);
  EXPECT_EQ(atlases.size(), 300U);
  EXPECT_EQ(maps.areas().size(), 600U);
}

}  // namespace
}  // namespace korvel::test
