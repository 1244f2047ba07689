#include "core/config/fallback_secret.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/config/settings.h"
#include "support/temp_home.h"

namespace korvel::config {
namespace {

TEST(HexTest, EncodeAndDecode) {
  EXPECT_EQ(hex_encode(std::string_view("abc")), "616263");
  EXPECT_EQ(hex_encode(std::string_view("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(hex_encode(std::string_view()), "");
  EXPECT_EQ(hex_decode("6A6b"), (std::vector<std::uint8_t>{0x6a, 0x6b}));
  EXPECT_EQ(hex_decode(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
  EXPECT_FALSE(hex_decode("0x"));
  EXPECT_FALSE(hex_decode("\xc3\xa9"));
}

TEST(ScrambleTest, RoundTripsAndReusesThePhraseCyclically) {
  const std::string phrase = default_fallback_scramble_phrase();
  ASSERT_EQ(phrase.size(), 32u);
  const std::string secret(40, 'x');
  const std::string scrambled = scramble_secret(secret, phrase);
  EXPECT_EQ(scrambled.size(), 80u);
  // Byte 32 is scrambled with the phrase's first byte again.
  EXPECT_EQ(scrambled.substr(64, 16), scrambled.substr(0, 16));
  EXPECT_EQ(unscramble_secret(scrambled, phrase), secret);
  EXPECT_EQ(unscramble_secret(scrambled + "\n", phrase), secret);
  EXPECT_EQ(scramble_secret("", phrase), "");
  EXPECT_EQ(unscramble_secret("", phrase), "");
  EXPECT_EQ(unscramble_secret(scramble_secret("p\xC3\xA4ss", phrase), phrase), "p\xC3\xA4ss");
  EXPECT_NE(scramble_secret("secret", "another phrase"), scramble_secret("secret", phrase));
}

TEST(ScrambleTest, MalformedTextGivesNothing) {
  const std::string phrase = default_fallback_scramble_phrase();
  EXPECT_FALSE(unscramble_secret("abc", phrase));
  EXPECT_FALSE(unscramble_secret("zz", phrase));
  // 0xff XOR the phrase's first byte is not valid UTF-8 on its own.
  const auto invalid = hex_encode(std::string(1, static_cast<char>(0xff ^ phrase[0])));
  EXPECT_FALSE(unscramble_secret(invalid, phrase));
}

class FallbackFileTest : public test::TempHome {};

TEST_F(FallbackFileTest, IsOwnerOnlyAndFollowsThePhraseSetting) {
  const auto path = home() / ".secret";
  test::write_text_file(path, "old");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_fallback_secret(korvel_home(), path, "hunter2"));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text_file(path), scramble_secret("hunter2", default_fallback_scramble_phrase()));
  EXPECT_EQ(read_fallback_secret(korvel_home(), path), "hunter2");

  Settings s;
  s.fallback_scramble_phrase = "a private phrase";
  ASSERT_TRUE(save_settings(korvel_home(), s));
  EXPECT_FALSE(read_fallback_secret(korvel_home(), path) == std::optional<std::string>("hunter2"));
  ASSERT_TRUE(write_fallback_secret(korvel_home(), path, "hunter2"));
  EXPECT_EQ(test::read_text_file(path), scramble_secret("hunter2", "a private phrase"));
  EXPECT_EQ(read_fallback_secret(korvel_home(), path), "hunter2");
  EXPECT_FALSE(read_fallback_secret(korvel_home(), home() / "missing"));
}

}  // namespace
}  // namespace korvel::config
