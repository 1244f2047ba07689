#include "base/log.h"

#include <fcntl.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel {
namespace {

// The one test in this program that installs the process's file log: the
// previous run's log is kept beside it, and a runaway run is cut at its
// bound with one line saying so.
TEST(FileLog, WritesEachRecordWithAnIsoTimestampLevelAndTarget) {
  test::TempDir dir;
  const auto path = dir.path() / "korvel.log";
  test::write_text_file(path, "the previous run's last words\n");
  test::write_text_file(dir.path() / "korvel.log.1", "the run before that\n");
  constexpr std::uint64_t kBound = 1 << 20;
  ASSERT_TRUE(install_file_log(path, spdlog::level::debug, kBound));
  logger("korvel_core::test")->info("hello {}", 42);
  flush_logs();

  const std::string text = test::read_text_file(path);
  static const std::regex kLine(
      R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}[+-]\d{2}:\d{2} info korvel_core::test: hello 42\n)");
  EXPECT_TRUE(std::regex_match(text, kLine)) << text;
  EXPECT_EQ(test::read_text_file(dir.path() / "korvel.log.1"), "the previous run's last words\n");
  // A program korvel starts does not hold the log open.
  int log_descriptors = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
    ++log_descriptors;
    EXPECT_NE(::fcntl(std::stoi(entry.path().filename().string()), F_GETFD) & FD_CLOEXEC, 0);
  }
  EXPECT_EQ(log_descriptors, 1);

  const std::string record(1000, 'x');
  for (int i = 0; i < 1200; ++i) logger("korvel_core::test")->info("{}", record);
  flush_logs();
  const std::string flooded = test::read_text_file(path);
  EXPECT_LE(flooded.size(), kBound + 200);
  EXPECT_GT(flooded.size(), kBound - 1100);
  const std::string cut = "The log was cut here: this run reached its limit of 1 MB.";
  EXPECT_EQ(flooded.find(cut), flooded.rfind(cut));
  EXPECT_TRUE(flooded.ends_with(cut + "\n")) << flooded.substr(flooded.size() - 200);

  const auto again = install_file_log(path, spdlog::level::debug);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "Failed to initialize file logger");
}

}  // namespace
}  // namespace korvel
