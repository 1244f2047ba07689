// Prop values as the views read them: store values converted to lengths,
// numbers and colours, the text of a bound value, and progress readings.

#include <cmath>

#include <gtest/gtest.h>

#include "core/widgets/element.h"
#include "core/widgets/props.h"

namespace korvel::widgets {
namespace {

// A parse failure is recorded as a non-fatal expectation and a default node comes back, so the
// remaining cases of a table still run. The collision flag is an output the parser requires; no
// case here reads it.
store::Node parsed(std::string_view json) {
  bool collided = false;
  auto node = store::parse_node(json, collided);
  EXPECT_TRUE(node) << json;
  return node ? *node : store::Node();
}

// Turns a length into text so that a table row can name its expected result. NaN gets its own word
// because it compares unequal even to itself, and it is tested before the cast because converting
// NaN to int is undefined. The cast drops the fraction, so 2.5 is expected as "2".
std::string length_text(const std::optional<Length>& l) {
  if (!l) return "none";
  switch (l->kind) {
    case Length::Kind::Fill: return "fill";
    case Length::Kind::Shrink: return "shrink";
    case Length::Kind::Fixed: return std::isnan(l->px) ? "NaN" : std::to_string(static_cast<int>(l->px));
  }
  return "?";
}

// Each literal goes through three converters independently. The string "80" is a length of 80 but
// not a number, while the JSON number 12 is both; a colour comes from strings such as "red", not
// from an object with an r member.
TEST(PropValuesTest, StoreValuesConvertOnlyFromTheirOwnKinds) {
  struct Case {
    const char* json;
    const char* length;
    std::optional<float> number;
    // Records whether a colour came out, not which one.
    bool color;
  } cases[] = {
      {"\"fill\"", "fill", std::nullopt, false},
      {"\"shrink\"", "shrink", std::nullopt, false},
      {"\"Fill\"", "none", std::nullopt, false},
      {"\"80\"", "80", std::nullopt, false},
      {"\"80px\"", "none", std::nullopt, false},
      {"\" 80\"", "none", std::nullopt, false},
      {"\"NaN\"", "NaN", std::nullopt, false},
      {"12", "12", 12.0F, false},
      {"-7", "-7", -7.0F, false},
      {"2.5", "2", 2.5F, false},
      {"true", "none", std::nullopt, false},
      {"null", "none", std::nullopt, false},
      {"\"#ff0000\"", "none", std::nullopt, true},
      {"\"red\"", "none", std::nullopt, true},
      {"{\"r\":1}", "none", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const store::Node node = parsed(c.json);
    EXPECT_EQ(length_text(length_from_value(node)), c.length) << c.json;
    EXPECT_EQ(f32_from_value(node), c.number) << c.json;
    EXPECT_EQ(color_from_value(node).has_value(), c.color) << c.json;
  }
}

// The value is chosen first, then formatted: null with the fallback "?" and "HP: {}" gives "HP:
// ?", and without a fallback the placeholder becomes empty. Just the first {} is replaced, so 5 in
// "{} and {}" gives "5 and {}".
TEST(PropValuesTest, ABoundValueShowsAsTextInItsFormat) {
  struct Case {
    const char* value;  // null: the cell holds null
    const char* fallback;
    const char* format;
    const char* text;
  } cases[] = {
      {"120", nullptr, "HP: {}", "HP: 120"},
      {"null", "\"?\"", "HP: {}", "HP: ?"},
      {"null", nullptr, "HP: {}", "HP: "},
      {"null", nullptr, nullptr, ""},
      {"\"ok\"", nullptr, nullptr, "ok"},
      {"true", nullptr, nullptr, "true"},
      {"[1,2]", nullptr, nullptr, "[1,2]"},
      {"{\"a\": \"x y\", \"B\": 2}", nullptr, nullptr, "{\"a\":\"x y\",\"B\":2}"},
      {"2.0", nullptr, nullptr, "2.0"},
      {"5", nullptr, "{} and {}", "5 and {}"},
      {"5", nullptr, "no value", "no value"},
  };
  for (const auto& c : cases) {
    BoundProp bound;
    bound.cell = std::make_shared<store::StoreBindingCell>(parsed(c.value));
    // A null pointer leaves the optional unset, which differs from setting a fallback that holds
    // JSON null.
    if (c.fallback != nullptr) bound.fallback = parsed(c.fallback);
    if (c.format != nullptr) bound.format = c.format;
    EXPECT_EQ(bound.display_text(), c.text) << c.value;
  }
}

TEST(PropValuesTest, ABoundPropFallsBackThenLeavesTheDefault) {
  auto cell = std::make_shared<store::StoreBindingCell>(parsed("\"80px\""));
  auto bound = std::make_shared<BoundProp>();
  bound->cell = cell;
  auto width = DynProp<Length>::of(bound, &length_from_value);
  EXPECT_EQ(width.get(), std::nullopt) << "no fallback: the widget's default";
  // The copy shares the cell but gets its own fallback, so width still has none.
  auto with_fallback = std::make_shared<BoundProp>(*bound);
  with_fallback->fallback = parsed("\"fill\"");
  EXPECT_EQ(DynProp<Length>::of(with_fallback, &length_from_value).get(), Length::fill());
  // Both props reach this cell through their BoundProp, so width sees 40 without being built
  // again.
  cell->store(parsed("40"));
  EXPECT_EQ(width.get(), Length::fixed(40.0F)) << "read again at every draw";
}

// The upper bound is raised to the lower one before the value is clamped: 50, 10 and 70 read as a
// range of 50 to 50 with the value 50.
TEST(PropValuesTest, AProgressReadingKeepsItsValueInItsRange) {
  struct Case {
    std::optional<float> min, max, value;
    float want_min, want_max, want_value;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 0.0F, 100.0F, 0.0F},
      {50.0F, 10.0F, 70.0F, 50.0F, 50.0F, 50.0F},
      {std::nullopt, std::nullopt, 150.0F, 0.0F, 100.0F, 100.0F},
      {std::nullopt, std::nullopt, -5.0F, 0.0F, 100.0F, 0.0F},
  };
  for (const auto& c : cases) {
    ProgressBarNode bar;
    // Props without a case value stay unset, so that read() has to supply 0, 100 and 0 itself.
    if (c.min) bar.min = DynProp<float>::of(*c.min);
    if (c.max) bar.max = DynProp<float>::of(*c.max);
    if (c.value) bar.value = DynProp<float>::of(*c.value);
    const auto r = bar.read();
    EXPECT_EQ(r.min, c.want_min);
    EXPECT_EQ(r.max, c.want_max);
    EXPECT_EQ(r.value, c.want_value);
  }
}

}  // namespace
}  // namespace korvel::widgets
