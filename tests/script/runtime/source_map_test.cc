#include "script/runtime/source_map.h"

#include <gtest/gtest.h>

namespace korvel::script {
namespace {

// A map of four generated lines: line 1 has mappings at columns 0, 6 and 10
// (the last from source column 18, a type annotation removed before it),
// line 3 at columns 4 and 10 from source columns 2 and 8.
constexpr const char* kMap =
    R"({"version":3,"file":"a.js","sources":["a.ts"],"names":[],)"
    R"("mappings":"AAAA,MAAM,IAAY;AAClB;IACE,MAAM;AACR"})";

TEST(SourceMap, MapsGeneratedPositionsBack) {
  auto map = SourceMap::parse(kMap);
  ASSERT_TRUE(map) << map.error().full();
  EXPECT_EQ(map->original({2, 4}), (SourcePosition{2, 2}));
  EXPECT_EQ(map->original({2, 10}), (SourcePosition{2, 8}));
  // Between two mappings the earlier one holds.
  EXPECT_EQ(map->original({2, 7}), (SourcePosition{2, 2}));
  EXPECT_EQ(map->original({0, 10}), (SourcePosition{0, 18}));
  EXPECT_EQ(map->original({0, 40}), (SourcePosition{0, 18}));
  EXPECT_EQ(map->original({1, 0}), (SourcePosition{1, 0}));
  EXPECT_EQ(map->original({9, 0}), std::nullopt);
}

TEST(SourceMap, RefusesBrokenMaps) {
  EXPECT_FALSE(SourceMap::parse("[]"));
  EXPECT_FALSE(SourceMap::parse(R"({"version":3})"));
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AA!A"})"));
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AAg"})"));   // a value cut off mid-digit
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AA,AAAA"})"));  // two fields
}

}  // namespace
}  // namespace korvel::script
