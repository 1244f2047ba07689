/*
 * Pins the exact error wording, limits and output text of the JSON helpers. Text goes in through
 * `parse_json`, and the tests look at the error message or at what `dump_json` writes back, while
 * integer and float conversions start from ready-made values. The tests share no state.
 */
#include "base/json/json_strict.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(ParseJson, RejectsWhatNlohmannWouldAcceptSilently) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"a": 1, "a": 2})", "duplicate field `a`"},
      {R"({"x": {"b": true, "b": false}})", "duplicate field `b`"},
      {R"({"a": 1} x)", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    // With no expected text a row asserts just the failure, leaving the wording open.
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
    // The parser library's own exception prefix must not leak into messages.
    EXPECT_EQ(r.error().message().find("[json.exception"), std::string::npos) << r.error().message();
  }
}

TEST(ParseJson, DuplicateDetectionHoldsInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += fmt::format("\"k{}\": {},", i, i);
  // The repeat comes after 40 distinct keys, far from the first `k3`.
  text += "\"k3\": 0}";
  auto r = parse_json(text);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "duplicate field `k3`");
}

TEST(ParseJson, KeepsKeyOrderAndValues) {
  auto r = parse_json(R"({"z": 1, "a": [1, -2, 3.5, "s", null, false], "m": {}})");
  ASSERT_TRUE(r.has_value()) << r.error().full();
  EXPECT_EQ(dump_json(*r), R"({"z":1,"a":[1,-2,3.5,"s",null,false],"m":{}})");
}

TEST(ParseJson, DepthIsCappedWithoutExhaustingTheStack) {
  const std::string deep(1'000'000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");

  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(ok).has_value());
  // 128 nested arrays pass and 129 fail, so the limit is exact.
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(parse_json(over).has_value());
}

TEST(JsonInteger, RangeAndTypeErrors) {
  EXPECT_EQ(json_integer<std::uint16_t>(Json(65535)).value(), 65535);
  EXPECT_EQ(json_integer<std::uint16_t>(Json(70000)).error().message(),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(json_integer<std::uint32_t>(Json(-1)).error().message(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(json_integer<std::int8_t>(Json(-129)).error().message(), "invalid value: integer `-129`, expected i8");
  EXPECT_EQ(json_integer<std::uint16_t>(Json("7")).error().message(),
            "invalid type: string \"7\", expected u16");
  EXPECT_EQ(json_integer<std::uint16_t>(Json(1.5)).error().message(),
            "invalid type: floating point `1.5`, expected u16");
  // This is 2^64 - 1, which a check passing through a signed 64-bit integer would get wrong.
  EXPECT_EQ(json_integer<std::uint64_t>(Json(18446744073709551615ull)).value(), 18446744073709551615ull);
}

TEST(Float32, PrintsShortestFormThatReadsBack) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{16.0f, "16.0"}, {0.1f, "0.1"}, {-0.5f, "-0.5"}, {1.25f, "1.25"}, {0.0f, "0.0"}, {1e20f, "1e+20"}};
  // Widened to double, 0.1f would print as 0.10000000149011612; the shortest text has to be chosen
  // at float precision.
  for (const auto& c : cases) {
    EXPECT_EQ(format_float32(c.value), c.text);
    EXPECT_EQ(dump_json(json_from_float32(c.value)), c.text) << c.text;
  }
}

TEST(DumpJson, PrettyFormAndInvalidUtf8) {
  Json v = Json::object();
  v["name"] = "x";
  v["list"] = Json::array({1, 2});
  EXPECT_EQ(dump_json(v, 2), "{\n  \"name\": \"x\",\n  \"list\": [\n    1,\n    2\n  ]\n}");
  // The byte 0xFF cannot occur in UTF-8, so it comes out as U+FFFD, the bytes EF BF BD, instead of
  // failing the dump.
  EXPECT_EQ(dump_json(Json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace korvel
