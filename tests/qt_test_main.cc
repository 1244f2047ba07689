#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

// The widget test programs' main. Their QApplication lives until the process
// ends (tests/ui/qt_app.h), so the static destructors at exit would run
// against a Qt half torn down: the offscreen platform plugin's own static
// font then releases its font engine after the FreeType data it needs is
// gone, and the process crashes after every test has passed. They end here
// instead, once the results are written, without the static destructors.
// Death tests run as in every other test program (tests/test_main.cc).
int main(int argc, char** argv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(result);
}
