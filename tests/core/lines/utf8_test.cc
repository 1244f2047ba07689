#include "core/lines/utf8.h"

#include <gtest/gtest.h>

#include "core/telnet/utf8_lossy.h"

namespace korvel::lines {
namespace {

#define R "\xEF\xBF\xBD"

// One U+FFFD per maximal invalid subpart; valid sequences pass unchanged.
TEST(Utf8LossyTest, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80", "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80"},
      {"\x80", R},
      {"\xFF" "a", R "a"},
      {"\xC0\xAF", R R},                  // overlong lead bytes are never valid
      {"\xE0\x80\x80", R R R},            // overlong three-byte form
      {"\xED\xA0\x80", R R R},            // surrogate
      {"\xF4\x90\x80\x80", R R R R},      // above U+10FFFF
      {"\xC3" "A", R "A"},                // broken sequence: the breaking byte is kept
      {"\xF0\x9F\x98" "A", R "A"},        // one replacement for the whole truncated prefix
      {"\xF0\x9F\x98", R},                // truncated at the end
      {"\xE2\x82\xE2\x82\xAC", R "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(telnet::utf8_lossy(c.in), c.out) << testing::PrintToString(std::string(c.in));
  }
}

#undef R

}  // namespace
}  // namespace korvel::lines
