/*
 * Drives `PrettyWriter` through begin, key, value and end calls, then takes the text or the error
 * from `finish`. One shared token sequence is written in both layouts, so they may differ in
 * whitespace alone.
 */
#include "base/json/pretty_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace korvel::json {
namespace {

void write_sample(PrettyWriter& w) {
  w.begin_object();
  w.key("n");
  // The smallest 64-bit value is built by subtraction because 9223372036854775808 itself does not
  // fit a signed 64-bit literal.
  w.integer(-9223372036854775807 - 1);
  w.key("list");
  w.begin_array();
  w.float32(16.0F);
  w.float32(0.1F);
  w.float32(-0.0F);
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.end_object();
}

TEST(PrettyWriterTest, IndentedAndCompactLayoutsWriteTheSameTokens) {
  PrettyWriter indented;
  write_sample(indented);
  EXPECT_EQ(std::move(indented).finish().value_or(""),
            "{\n  \"n\": -9223372036854775808,\n  \"list\": [\n    16.0,\n    0.1,\n    -0.0\n  ],\n"
            "  \"empty\": []\n}");
  PrettyWriter compact(PrettyWriter::Layout::Compact);
  write_sample(compact);
  EXPECT_EQ(std::move(compact).finish().value_or(""),
            R"({"n":-9223372036854775808,"list":[16.0,0.1,-0.0],"empty":[]})");
}

// JSON has no text for these that reads back as a number.
TEST(PrettyWriterTest, RefusesFloatsThatAreNotFinite) {
  for (const float f : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
    PrettyWriter w(PrettyWriter::Layout::Compact);
    w.begin_array();
    w.float32(f);
    w.end_array();
    // The writing calls return nothing that is checked here; a bad float surfaces at `finish`.
    auto text = std::move(w).finish();
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "a number is not finite");
  }
}

}  // namespace
}  // namespace korvel::json
