#include "core/telnet/msdp_cursor.h"

#include <string>

#include <gtest/gtest.h>

namespace korvel::telnet::msdp {
namespace {

// Spells MSDP framing as letters so cases stay readable:
// V=VAR A=VAL {=TABLE_OPEN }=TABLE_CLOSE [=ARRAY_OPEN ]=ARRAY_CLOSE.
std::string wire(std::string_view spelled) {
  std::string out;
  for (const char c : spelled) {
    switch (c) {
      case 'V': out.push_back('\x01'); break;
      case 'A': out.push_back('\x02'); break;
      case '{': out.push_back('\x03'); break;
      case '}': out.push_back('\x04'); break;
      case '[': out.push_back('\x05'); break;
      case ']': out.push_back('\x06'); break;
      default: out.push_back(c);
    }
  }
  return out;
}

TEST(MsdpCursor, ValueGrammar) {
  struct Case {
    const char* spelled;
    const char* json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"{VexitsA{VnAxVsAy}VvnumA123}", R"({"exits":{"n":"x","s":"y"},"vnum":"123"})"},
      {"{VkA1A2}", R"({"k":["1","2"]})"},              // several VALs give an array
      {"{Vk}", R"({"k":null})"},                        // no VAL gives null
      {"{VaA1VbA2VaA3}", R"({"a":"3","b":"2"})"},       // a repeated key keeps its place
      {"[A1A[AxAy]Az]", R"(["1",["x","y"],"z"])"},
      {"[junkA1", R"(["1"])"},                          // stray bytes skipped, missing close tolerated
      {"{VkA", R"({"k":""})"},                          // a VAL at the end reads empty text
      {"{VkA}", R"({"k":""})"},
  };
  for (const auto& c : cases) {
    const auto payload = wire(c.spelled);
    Cursor cursor(payload);
    EXPECT_EQ(cursor.take_value().dump(), c.json) << c.spelled;
  }
}

TEST(MsdpCursor, TextStopsAtFramingAndKeepsNul) {
  const std::string payload = std::string("a\0b", 3) + "\x02" "c";
  Cursor cursor(payload);
  EXPECT_EQ(cursor.take_text(), std::string("a\0b", 3));
  EXPECT_EQ(cursor.take_text(), "");  // at a delimiter: nothing consumed
  EXPECT_EQ(cursor.position(), 3u);
  cursor.advance();
  EXPECT_EQ(cursor.take_text(), "c");
  EXPECT_TRUE(cursor.at_end());
}

TEST(MsdpCursor, MalformedUtf8BecomesReplacement) {
  const std::string payload = "a\xff" "b";
  Cursor cursor(payload);
  EXPECT_EQ(cursor.take_value().get<std::string>(), "a\xEF\xBF\xBD" "b");
}

TEST(MsdpCursor, DeepNestingIsCutOffWithoutExhaustingTheStack) {
  // 200,000 nested arrays fit in one capped subnegotiation.
  std::string payload;
  for (int i = 0; i < 100'000; ++i) payload += "\x05\x02";
  payload += "leaf";
  payload += "\x02" "after";
  Cursor cursor(payload);
  const auto value = cursor.take_value();
  // Walk down to the cut-off point: kMaxValueDepth arrays, then null.
  const Json* node = &value;
  std::size_t depth = 0;
  while (node->is_array()) {
    ASSERT_FALSE(node->empty());
    node = &(*node)[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxValueDepth);
  EXPECT_TRUE(node->is_null());
  EXPECT_TRUE(cursor.at_end());
}

}  // namespace
}  // namespace korvel::telnet::msdp
