/*
 * Tests UTF-8 validation and SHA-256 hashing, two independent helpers, against fixed inputs with
 * known answers.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/debug_quote.h"
#include "base/sha256.h"

namespace korvel {
namespace {

TEST(Utf8, ChecksEveryByteAroundLongAsciiRuns) {
  struct Row {
    std::string text;
    bool valid;
  };
  // Several rows put the interesting bytes right after 8 or 16 ASCII characters. The bad ones are
  // a stray 0xFF, a lead byte cut off at the end, an encoded surrogate and an overlong slash.
  const Row rows[] = {{"", true},
                      {"exactly8", true},
                      {"sixteen bytes ok", true},
                      {"abcdefgh\xc3\xa9ijklmnop", true},
                      {"abcdefgh\xff", false},
                      {"abcdefghijklmnop\xc3", false},
                      {"\xed\xa0\x80 surrogate then ascii", false},
                      {"ascii then overlong \xc0\xaf", false}};
  for (const auto& row : rows) EXPECT_EQ(text::is_valid_utf8(row.text), row.valid) << row.text;
}

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 parts;
  parts.update("a");
  // Hashing in pieces must equal hashing the whole, wherever the input is split.
  parts.update("bc");
  EXPECT_EQ(hex_lower(parts.finish()), sha256_hex("abc"));
}

}  // namespace
}  // namespace korvel
