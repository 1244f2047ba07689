/*
 * Runs parse_flags over short argument lists and compares the two optional values it returns with
 * a table of expected ones. A flag left without its value ends the process, so those cases run as
 * death tests.
 */
#include "main/flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::program {
namespace {

Flags parse(std::vector<std::string_view> args) { return parse_flags(args); }

TEST(FlagsTest, ReadsBothFormsKeepsFirstValueAndIgnoresOthers) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::string> data_dir;
    std::optional<std::string> keyring_user;
  };
  // An empty string and nullopt are different results: `--data-dir=` gives an empty value, while
  // an absent flag gives none.
  const Case cases[] = {
      {{"--data-dir", "/h"}, "/h", std::nullopt},
      {{"--data-dir=/h"}, "/h", std::nullopt},
      {{"--data-dir="}, "", std::nullopt},
      {{"--keyring-user", "A", "--keyring-user=B"}, std::nullopt, "A"},
      {{"--keyring-user=A", "--keyring-user", "B"}, std::nullopt, "A"},
      // The value after a bare flag is taken whatever it looks like.
      {{"--data-dir", "--keyring-user", "x"}, "--keyring-user", std::nullopt},
      {{"--verbose", "file.txt", "--data-dirx=1", "-data-dir=2"}, std::nullopt, std::nullopt},
      {{"--keyring-user", "me", "--data-dir", "/h"}, "/h", "me"},
  };
  for (const Case& c : cases) {
    const Flags flags = parse(c.args);
    EXPECT_EQ(flags.data_dir, c.data_dir) << c.args.front();
    EXPECT_EQ(flags.keyring_user, c.keyring_user) << c.args.front();
  }
}

TEST(FlagsDeathTest, FlagWithoutValueExitsWithStatusTwo) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
  // matches the message against what the child wrote to stderr.
  EXPECT_EXIT(parse({"x", "--data-dir"}), ::testing::ExitedWithCode(2), "error: --data-dir requires a value\n");
  EXPECT_EXIT(parse({"--keyring-user"}), ::testing::ExitedWithCode(2), "error: --keyring-user requires a value\n");
}

}  // namespace
}  // namespace korvel::program
