#include "base/json/object_builder.h"

#include <iterator>

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Objects past the size where the builder starts hashing keep the same
// meaning as small ones: first place, later value; repeats found either way.
TEST(JsonObjectBuilder, RepeatsKeepFirstPlaceAcrossTheIndexThreshold) {
  for (int size : {3, 15, 16, 17, 200}) {
    JsonObjectBuilder b;
    Json expected = Json::object();
    for (int i = 0; i < size; ++i) {
      EXPECT_TRUE(b.set(fmt::format("k{}", i), i));
      expected[fmt::format("k{}", i)] = i;
    }
    for (int i = 0; i < size; i += 2) {
      EXPECT_FALSE(b.set(fmt::format("k{}", i), -i)) << size;
      expected[fmt::format("k{}", i)] = -i;
    }
    EXPECT_FALSE(b.insert("k1", "not taken")) << size;
    EXPECT_TRUE(b.contains(fmt::format("k{}", size - 1)));
    EXPECT_FALSE(b.contains("K1"));  // exact keys
    EXPECT_EQ(b.size(), static_cast<std::size_t>(size));
    EXPECT_EQ(dump_json(b.take()), dump_json(expected)) << size;
    EXPECT_EQ(b.size(), 0u);
    EXPECT_FALSE(b.contains("k1"));
  }
}

TEST(ParseJsonKeepLast, LargeAndNestedObjectsKeepFirstPlaceAndLastValue) {
  std::string text = "{\"outer\": {";
  for (int i = 0; i < 40; ++i) text += fmt::format("\"k{}\": {},", i, i);
  text += "\"k3\": \"later\", \"k39\": {\"a\": 1, \"a\": 2}}, \"outer\": {\"k0\": 0, \"x\": 1}, \"tail\": []}";
  auto r = parse_json_keep_last(text);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  // The later "outer" replaces the whole earlier value, in the first place.
  EXPECT_EQ(dump_json(*r), R"({"outer":{"k0":0,"x":1},"tail":[]})");

  text.resize(text.find(", \"outer\": {\"k0\""));
  text += "}";
  r = parse_json_keep_last(text);
  ASSERT_TRUE(r.has_value()) << r.error().full();
  const Json& outer = (*r)["outer"];
  ASSERT_EQ(outer.size(), 40u);
  EXPECT_EQ(outer.begin().key(), "k0");
  EXPECT_EQ(std::next(outer.begin(), 3).key(), "k3");
  EXPECT_EQ(outer["k3"], "later");
  EXPECT_EQ(dump_json(outer["k39"]), R"({"a":2})");
}

}  // namespace
}  // namespace korvel
