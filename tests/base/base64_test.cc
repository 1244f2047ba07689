#include "base/base64.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// RFC 4648's test vectors, and bytes above 0x7f.
TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

}  // namespace
}  // namespace korvel
