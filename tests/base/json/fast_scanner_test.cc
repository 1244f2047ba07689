#include "base/json/fast_scanner.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace korvel::json {
namespace {

// What one string token read to: its text, or nothing when refused.
struct StringCase {
  const char* text;
  std::optional<std::string> value;
  bool compact = true;
};

std::optional<std::string> read_string(FastScanner& in) {
  std::string_view out;
  if (!in.string(out)) return std::nullopt;
  return std::string(out);
}

TEST(FastScanner, StringsDecodeEscapesAndRefuseWhatJsonRefuses) {
  const StringCase cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("q\"b\\s")", "q\"b\\s"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      // The writer spells these otherwise ("/" raw, "A" raw).
      {R"("a\/b")", "a/b", false},
      {R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac", false},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80", false},
      {"\"raw \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f\"", "raw \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \x7f"},
      // Surrogates only in pairs, high then low.
      {R"("\ud800")", std::nullopt},
      {R"("\udc00")", std::nullopt},
      {R"("\ud800\u0041")", std::nullopt},
      {R"("\ud800x")", std::nullopt},
      {R"("\x")", std::nullopt},
      {R"("\u12g4")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {"\"tab\there\"", std::nullopt},
      // Overlong, a UTF-16 surrogate, past U+10FFFF, cut short, a stray byte.
      {"\"\xc0\xaf\"", std::nullopt},
      {"\"\xed\xa0\x80\"", std::nullopt},
      {"\"\xf4\x90\x80\x80\"", std::nullopt},
      {"\"\xe2\x82\"", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {"\"unterminated", std::nullopt},
      {"\"ends in a backslash\\", std::nullopt},
  };
  for (const auto& c : cases) {
    FastScanner in(c.text);
    EXPECT_EQ(read_string(in), c.value) << c.text;
    if (!c.value) continue;
    EXPECT_TRUE(in.at_end()) << c.text;
    EXPECT_EQ(in.compact(), c.compact) << c.text;
  }
}

// Strings are scanned sixteen bytes at a time, the last few bytes of the
// text through its final sixteen: a special byte at every distance from the
// end, behind every length of text before the string, is found where a
// byte-wise reader finds it.
TEST(FastScanner, SpecialBytesAreFoundAtEveryDistanceFromTheEnd) {
  struct Special {
    const char* bytes;
    std::optional<std::string> decoded;  // nothing: the string is refused
  };
  const Special specials[] = {
      {"", ""}, {"\\n", "\n"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x01", std::nullopt}, {"\xff", std::nullopt},
  };
  for (const std::string prefix : {"", "[", "{\"key\":"}) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (const auto& sp : specials) {
        const std::string text = prefix + "\"" + std::string(len, 'a') + sp.bytes + "\"" + "]";
        FastScanner in(text);
        in.skip(prefix.size());
        const auto got = read_string(in);
        if (!sp.decoded) {
          EXPECT_EQ(got, std::nullopt) << text;
          continue;
        }
        EXPECT_EQ(got, std::string(len, 'a') + *sp.decoded) << text;
        EXPECT_TRUE(in.take(']')) << text;
      }
    }
  }
}

TEST(FastScanner, PlainStringsViewTheTextAndDecodedOnesTheScratchBuffer) {
  const std::string text = R"("k\u0041" "plain")";
  FastScanner in(text);
  std::string_view first;
  ASSERT_TRUE(in.string(first));
  EXPECT_EQ(first, "kA");
  EXPECT_TRUE(in.in_scratch(first));
  in.blanks();
  std::string_view second;
  ASSERT_TRUE(in.string(second));
  EXPECT_EQ(second, "plain");
  EXPECT_FALSE(in.in_scratch(second));
  EXPECT_EQ(second.data(), text.data() + text.find("plain"));
}

struct NumberCase {
  const char* text;
  std::optional<FastScanner::Number> value;  // nothing: refused
  bool compact = true;
  std::size_t stops_at = std::string_view(text).size();
};

TEST(FastScanner, NumbersKeepTheirKindAndRefuseWhatDoesNotFit) {
  const NumberCase cases[] = {
      {"0", std::uint64_t{0}},
      {"-12", std::int64_t{-12}},
      {"18446744073709551615", std::uint64_t{18446744073709551615ULL}},
      {"-9223372036854775808", std::int64_t{INT64_MIN}},
      // Beyond 64 bits: left to the full reader.
      {"18446744073709551616", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"1e400", std::nullopt},
      {"1.5", 1.5},
      {"-1.25e3", -1250.0, false},
      {"1e+100", 1e100},
      // Read alike but written otherwise.
      {"-0", std::int64_t{0}, false},
      {"1.50", 1.5, false},
      {"1E+100", 1e100, false},
      {"100e0", 100.0, false},
      // The grammar's refusals; a leading zero ends the number there.
      {"01", std::uint64_t{0}, true, 1},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"-", std::nullopt},
      {"+1", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"-x", std::nullopt},
  };
  for (const auto& c : cases) {
    FastScanner in(c.text);
    FastScanner::Number n;
    const bool ok = in.number(n);
    ASSERT_EQ(ok, c.value.has_value()) << c.text;
    if (!ok) continue;
    EXPECT_EQ(n, *c.value) << c.text;
    EXPECT_EQ(in.compact(), c.compact) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(in.position() - in.begin()), c.stops_at) << c.text;
  }
}

TEST(FastScanner, LiteralsBlanksAndMemberEnds) {
  FastScanner in("true  nulls\t\r\nfals");
  EXPECT_TRUE(in.literal("true"));
  EXPECT_TRUE(in.compact());
  in.blanks();
  EXPECT_FALSE(in.compact());  // blanks between tokens are never compact
  EXPECT_FALSE(in.literal("true"));
  EXPECT_TRUE(in.literal("null"));  // the grammar refuses the "s" after it
  EXPECT_TRUE(in.take('s'));
  in.blanks();
  EXPECT_FALSE(in.literal("false"));  // cut short
  EXPECT_EQ(in.left(), 4U);

  // A form feed is no JSON blank.
  FastScanner feed("\f1");
  feed.blanks();
  EXPECT_TRUE(feed.compact());
  EXPECT_EQ(feed.peek(), '\f');

  for (const char c : {',', '}', ' ', '\n', '\r', '\t'}) EXPECT_TRUE(FastScanner::closes_member(c)) << int(c);
  for (const char c : {']', ':', '"', '0', '\f'}) EXPECT_FALSE(FastScanner::closes_member(c)) << int(c);

  FastScanner repeated("{}");
  repeated.not_compact();
  EXPECT_FALSE(repeated.compact());
}

}  // namespace
}  // namespace korvel::json
