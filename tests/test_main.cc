#include <gtest/gtest.h>

// Death tests re-run their test in a freshly started copy of the binary
// rather than forking this one: once V8 or a session has started threads, a
// forked child inherits their locks half-held and can crash before reaching
// the statement under test. A --gtest_death_test_style on the command line
// still wins.
int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
