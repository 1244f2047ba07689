/*
 * Pins how an error carries its message, kind and chain of causes, and how results compare with
 * each other and with plain values. Each context() call wraps the error built so far, so the last
 * context added is the outermost message.
 */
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
  // cause() steps one link inward, so of the three messages this is the middle one and "disk on
  // fire" lies one step further.
  EXPECT_EQ(e.cause()->message(), "Failed to read settings.json at /x");
}

TEST(Error, KindIsTheErrorsOwnAndTakesPartInEquality) {
  EXPECT_EQ(Error("x").kind(), ErrorKind::Other);
  const Error full("channel full", ErrorKind::ChannelFull);
  EXPECT_EQ(full.kind(), ErrorKind::ChannelFull);
  // Wrapping reports a new failure: the kind stays with the cause.
  const Error wrapped = full.context("Failed to send");
  EXPECT_EQ(wrapped.kind(), ErrorKind::Other);
  EXPECT_EQ(wrapped.cause()->kind(), ErrorKind::ChannelFull);
  // The texts are equal here; only the kinds, ChannelFull against the default Other, tell the two
  // apart.
  EXPECT_NE(full, Error("channel full"));
  EXPECT_EQ(make_error("channel full", ErrorKind::ChannelFull).error(), full);
}

TEST(Result, ConvertsFromExpectedAndComparesByValueOrError) {
  const Result<int> three = 3;
  const Result<int> failed = make_error("no");
  EXPECT_EQ(three, Result<int>(std::expected<int, Error>(3)));
  EXPECT_NE(three, failed);
  EXPECT_EQ(failed, Result<int>(make_error("no")));
  // A Result also compares with a bare value, without unwrapping.
  EXPECT_EQ(three, 3);
  const Status ok;
  EXPECT_TRUE(ok.has_value());
  EXPECT_EQ(ok, Status(std::expected<void, Error>()));
}

TEST(Error, FromErrnoNamesTheSystemError) {
  EXPECT_EQ(error_from_errno(ENOENT).message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvel
