#include "base/error.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(Error, OneLineDisplayShowsOutermostAndFullJoinsChain) {
  Error e = Error("disk on fire").context("Failed to read settings.json at /x").context("Failed to load");
  EXPECT_EQ(e.message(), "Failed to load");
  EXPECT_EQ(fmt::format("{}", e), "Failed to load");
  EXPECT_EQ(e.full(), "Failed to load: Failed to read settings.json at /x: disk on fire");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "Failed to read settings.json at /x");
}

TEST(Error, FromErrnoNamesTheSystemError) {
  EXPECT_EQ(error_from_errno(ENOENT).message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvel
