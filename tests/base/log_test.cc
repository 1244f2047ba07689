#include "base/log.h"

#include <regex>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel {
namespace {

// The one test in this program that installs the process's file log.
TEST(FileLog, WritesEachRecordWithAnIsoTimestampLevelAndTarget) {
  test::TempDir dir;
  const auto path = dir.path() / "korvel.log";
  ASSERT_TRUE(install_file_log(path, spdlog::level::debug));
  logger("korvel_core::test")->info("hello {}", 42);
  flush_logs();

  const std::string text = test::read_text_file(path);
  static const std::regex kLine(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}[+-]\d{2}:\d{2} info korvel_core::test: hello 42\n)");
  EXPECT_TRUE(std::regex_match(text, kLine)) << text;

  const auto again = install_file_log(path, spdlog::level::debug);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Failed to initialize file logger");
}

}  // namespace
}  // namespace korvel
