/*
 * Checks how a process starts up: choosing the log level from KORVEL_LOG, opening korvel.log in
 * the home directory, and recording crashes there under the thread's name. The init cases run
 * their body inside a gtest exit or death statement: the child calls init() and ends by exit or
 * signal, then the parent compares the status and reads the log file. What the child must prove
 * about its own environment therefore has to travel through its exit code, stderr or that file.
 */
#include "core/process/init.h"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/version.h"
#include "core/config/home.h"
#include "core/process/crash_handler.h"
#include "support/temp_home.h"

namespace korvel::process {
namespace {

// Case is ignored, and a value that isn't accepted falls back to debug. That includes "off",
// although spdlog has such a level, so logging can't be switched off this way.
TEST(LogLevel, ParsesKorvelLog) {
  struct Case {
    const char* value;
    spdlog::level::level_enum level;
  } cases[] = {{"trace", spdlog::level::trace}, {"TRACE", spdlog::level::trace}, {"debug", spdlog::level::debug},
               {"Info", spdlog::level::info},   {"warn", spdlog::level::warn},   {"error", spdlog::level::err},
               {"off", spdlog::level::debug},   {"", spdlog::level::debug},      {"verbose", spdlog::level::debug}};
  for (const auto& c : cases) EXPECT_EQ(parse_log_level(c.value), c.level) << c.value;
}

// init() installs process-wide state, so each case runs in a child process
// and the parent reads the log it left.
class InitTest : public test::TempHome {};

TEST_F(InitTest, EmptiesOldLogAndWritesStartupLine) {
  test::write_text_file(home() / "korvel.log", "stale line from an earlier run\n");
  // With the variable unset, init() must leave KORVEL_LOG set to "debug" in the child. The exit
  // code is 1 otherwise, since the parent can't see the child's environment.
  EXPECT_EXIT(
      {
        ::unsetenv("KORVEL_LOG");
        init(korvel_home());
        logger("korvel_core::test")->debug("a debug record");
        flush_logs();
        const char* level = std::getenv("KORVEL_LOG");
        std::exit(level != nullptr && std::string(level) == "debug" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  const auto log = test::read_text_file(home() / "korvel.log");
  EXPECT_EQ(log.find("stale line"), std::string::npos);
  // The earlier run's log is kept for a look after a crash.
  EXPECT_EQ(test::read_text_file(home() / "korvel.log.1"), "stale line from an earlier run\n");
  const std::string line =
      fmt::format("korvel started; version release-unix-x86_64 ({}, built on 2026-07-14 22:09:11)", kVersion);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("a debug record"), std::string::npos) << log;
}

TEST_F(InitTest, LevelFiltersRecords) {
  EXPECT_EXIT(
      {
        ::setenv("KORVEL_LOG", "warn", 1);
        init(korvel_home());
        logger("korvel_core")->info("hidden info");
        logger("korvel_core")->warn("shown warning");
        flush_logs();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto log = test::read_text_file(home() / "korvel.log");
  EXPECT_EQ(log.find("hidden info"), std::string::npos);
  EXPECT_NE(log.find("shown warning"), std::string::npos);
}

TEST_F(InitTest, UnusableHomeIsReportedAndStartupGoesOn) {
  test::write_text_file(home() / "blocker", "x");
  // "blocker" is a regular file, so no directory can exist below it. Exit code 3 shows that init()
  // returned after reporting the problem on stderr.
  const auto blocked = config::Home::resolve(home() / "blocker" / "sub");
  EXPECT_EXIT(
      {
        init(blocked);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "Failed to initialize logging: Failed to get korvel home directory for logging");
}

TEST_F(InitTest, CrashOnUnnamedThreadIsLoggedWithBacktrace) {
  // The empty pattern accepts any stderr; what counts is the log, which must be written before the
  // process dies.
  EXPECT_DEATH(
      {
        init(korvel_home());
        std::thread([] { std::raise(SIGSEGV); }).join();
      },
      "");
  const auto log = test::read_text_file(home() / "korvel.log");
  EXPECT_NE(log.find("thread '<unnamed>' received fatal signal 11"), std::string::npos) << log;
  EXPECT_NE(log.find("stack backtrace:"), std::string::npos) << log;
}

TEST_F(InitTest, UncaughtExceptionOnNamedThreadIsLogged) {
  EXPECT_DEATH(
      {
        init(korvel_home());
        std::thread([] {
          // An exception that leaves a std::thread's function calls std::terminate, so the join
          // never returns.
          set_thread_name("session-7");
          throw std::runtime_error("boom in session");
        }).join();
      },
      "");
  const auto log = test::read_text_file(home() / "korvel.log");
  EXPECT_NE(log.find("thread 'session-7' terminated:\nuncaught exception: boom in session"), std::string::npos)
      << log;
}

TEST(ThreadName, MainAndUnnamed) {
  EXPECT_EQ(current_thread_name(), "main");
  // The join orders the thread's write to this string before the read below.
  std::string other;
  std::thread([&] { other = current_thread_name(); }).join();
  EXPECT_EQ(other, "<unnamed>");
}

}  // namespace
}  // namespace korvel::process
