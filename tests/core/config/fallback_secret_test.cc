#include "core/config/fallback_secret.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

TEST_F(FallbackFileTest, IsOwnerOnlyAndReadsBackWithItsPhrase) {
  const std::string phrase = default_fallback_scramble_phrase();
  const auto path = home() / ".secret";
  test::write_text_file(path, "old");
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_fallback_secret(path, "hunter2", phrase));
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text_file(path), scramble_secret("hunter2", phrase));
  EXPECT_EQ(read_fallback_secret(path, phrase), std::optional<std::string>("hunter2"));
  auto missing = read_fallback_secret(home() / "missing", phrase);
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

// A secret written with one phrase, read with another (the user changed the
// setting): an error that says so, never a wrong password, and the file stays.
TEST_F(FallbackFileTest, AnotherPhraseIsReportedAndTheFileKept) {
  const auto path = home() / ".password";
  ASSERT_TRUE(write_fallback_secret(path, "hunter2", default_fallback_scramble_phrase()));
  const std::string before = test::read_text_file(path);
  auto read = read_fallback_secret(path, "a private phrase");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message(), fmt::format("The fallback secret file {} is damaged or was written with another "
                                                "fallback phrase; it is kept as it is",
                                                path.string()));
  EXPECT_EQ(test::read_text_file(path), before);
  EXPECT_EQ(read_fallback_secret(path, default_fallback_scramble_phrase()), std::optional<std::string>("hunter2"));

  // Written with the user's phrase, read after it changed (or was removed).
  ASSERT_TRUE(write_fallback_secret(path, "hunter2", "a private phrase"));
  EXPECT_EQ(read_fallback_secret(path, "a private phrase"), std::optional<std::string>("hunter2"));
  EXPECT_FALSE(read_fallback_secret(path, "a newer phrase").has_value());
  EXPECT_FALSE(read_fallback_secret(path, default_fallback_scramble_phrase()).has_value());
  EXPECT_EQ(read_fallback_secret(path, "a private phrase"), std::optional<std::string>("hunter2"));
}

// Anyone who can plant the file can choose the secret, and a FIFO or a link
// to a device must not hold or abort the client.
TEST_F(FallbackFileTest, RefusesFilesItDidNotWrite) {
  const std::string phrase = default_fallback_scramble_phrase();
  const auto real = home() / "real";
  ASSERT_TRUE(write_fallback_secret(real, "hunter2", phrase));
  const auto path = home() / ".password";
  const auto refused = [&](std::string_view why) {
    auto read = read_fallback_secret(path, phrase);
    ASSERT_FALSE(read.has_value()) << why;
    EXPECT_EQ(read.error().message(), fmt::format("Refused the fallback secret file {}: {}", path.string(), why));
  };

  std::filesystem::create_symlink(real, path);
  refused("it is a symbolic link");
  EXPECT_FALSE(write_fallback_secret(path, "other", phrase).has_value());
  EXPECT_EQ(read_fallback_secret(real, phrase), std::optional<std::string>("hunter2")) << "not written through";
  std::filesystem::remove(path);

  std::filesystem::create_symlink("/dev/zero", path);
  refused("it is a symbolic link");
  std::filesystem::remove(path);

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  refused("it is not a regular file");  // and does not block
  std::filesystem::remove(path);

  test::write_text_file(path, scramble_secret("planted", phrase));
  for (mode_t mode : {0620, 0602, 0666}) {
    ::chmod(path.c_str(), mode);
    refused("it is writable by group or others");
  }
  ::chmod(path.c_str(), 0600);
  ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0) << "the tests run as root";
  refused("it is owned by another user");
}

// Once a secret was read the process leaves no core dump: copies of it sit
// in buffers nobody can wipe. Checked in a fresh process, as the flag stays.
TEST_F(FallbackFileTest, HoldingASecretMakesTheProcessUndumpable) {
  const auto path = home() / ".password";
  // Written by hand: the death test's child runs this part again.
  test::write_text_file(path, scramble_secret("hunter2", default_fallback_scramble_phrase()));
  ::chmod(path.c_str(), 0600);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
        const auto secret = read_fallback_secret(path, default_fallback_scramble_phrase());
        const bool after = ::prctl(PR_GET_DUMPABLE) == 0;
        std::fprintf(stderr, "%s\n", before && after && secret ? "undumpable" : "still dumpable");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "undumpable");
}

}  // namespace
}  // namespace korvel::config
