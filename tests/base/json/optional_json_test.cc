/*
 * Checks that `OptionalJson` acts as a value type: a copy can change without touching its source,
 * and comparing, assigning and clearing follow the rules of `std::optional`.
 */
#include "base/json/optional_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvel {
namespace {

TEST(OptionalJson, CopiesOwnTheirValue) {
  OptionalJson original = Json::object({{"k", 1}});
  OptionalJson copy = original;
  (*copy)["k"] = 2;
  EXPECT_EQ((*original)["k"], 1);

  OptionalJson assigned = Json("old");
  assigned = original;
  (*assigned)["k"] = 3;
  EXPECT_EQ(original, Json::object({{"k", 1}}));

  // Going through a reference makes this a self-assignment; an operator that freed its old value
  // before copying would lose the object.
  const OptionalJson& same = original;
  original = same;
  EXPECT_EQ(original, Json::object({{"k", 1}}));

  OptionalJson empty;
  assigned = empty;
  EXPECT_FALSE(assigned);
}

TEST(OptionalJson, ComparesAsStdOptional) {
  // Holding JSON null differs from holding nothing, as the second row shows.
  struct Case {
    OptionalJson a;
    OptionalJson b;
    bool equal;
  } cases[] = {
      {{}, {}, true},
      {{}, Json(nullptr), false},
      {Json(1), {}, false},
      {Json(1), Json(1), true},
      {Json(1), Json(1.5), false},
      {Json::array({1, "two"}), Json::array({1, "two"}), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << (c.a ? c.a->dump() : "none") << " vs " << (c.b ? c.b->dump() : "none");
    EXPECT_EQ(c.b == c.a, c.equal);
    // Comparing with a bare `Json` needs a value in `b`, since an empty one cannot be
    // dereferenced.
    if (c.b) {
      EXPECT_EQ(c.a == *c.b, c.equal);
    }
    EXPECT_EQ(c.a == std::nullopt, !c.a.has_value());
  }
}

TEST(OptionalJson, AssignmentSetsAndClears) {
  OptionalJson v;
  v = Json("text");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->is_string());
  v = Json(false);
  EXPECT_EQ(v, Json(false));
  v = std::nullopt;
  EXPECT_FALSE(v.has_value());
  v = Json(4);
  v.reset();
  EXPECT_FALSE(v);
}

}  // namespace
}  // namespace korvel
