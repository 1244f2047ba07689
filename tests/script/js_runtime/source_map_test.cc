#include "script/js_runtime/source_map.h"

#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

namespace korvel::script::js_runtime {
namespace {

// A map of four generated lines: line 1 has mappings at columns 0, 6 and 10
// (the last from source column 18, a type annotation removed before it),
// line 3 at columns 4 and 10 from source columns 2 and 8.
constexpr const char* kMap =
    R"({"version":3,"file":"a.js","sources":["a.ts"],"names":[],)"
    R"("mappings":"AAAA,MAAM,IAAY;AAClB;IACE,MAAM;AACR"})";

// Line and column (1-based) of the original position, or zeros when none.
std::pair<std::uint32_t, std::uint32_t> at(const SourceMap& map, std::uint32_t line, std::uint32_t column) {
  const auto original = map.original_position(line, column);
  if (!original) return {0, 0};
  EXPECT_EQ(original->source, "a.ts");
  return {original->line, original->column};
}

TEST(SourceMap, MapsGeneratedPositionsBack) {
  auto map = SourceMap::parse(kMap);
  ASSERT_TRUE(map) << map.error().full();
  EXPECT_EQ(at(*map, 3, 5), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
  EXPECT_EQ(at(*map, 3, 11), (std::pair<std::uint32_t, std::uint32_t>{3, 9}));
  // Between two mappings the earlier one holds.
  EXPECT_EQ(at(*map, 3, 8), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
  EXPECT_EQ(at(*map, 1, 11), (std::pair<std::uint32_t, std::uint32_t>{1, 19}));
  EXPECT_EQ(at(*map, 1, 41), (std::pair<std::uint32_t, std::uint32_t>{1, 19}));
  EXPECT_EQ(at(*map, 2, 1), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
  EXPECT_EQ(map->original_position(10, 1), std::nullopt);
}

TEST(SourceMap, RefusesBrokenMaps) {
  EXPECT_FALSE(SourceMap::parse("[]"));
  EXPECT_FALSE(SourceMap::parse(R"({"version":3})"));
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AA!A"})"));
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AAg"})"));   // a value cut off mid-digit
  EXPECT_FALSE(SourceMap::parse(R"({"mappings":"AA,AAAA"})"));  // two fields
}

}  // namespace
}  // namespace korvel::script::js_runtime
