// Starts the real korvel program on the offscreen platform with --data-dir
// at a temporary home, as a user's desktop would start it.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.h"

extern char** environ;

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Exit {
  bool exited = false;  // false: killed by a signal or timed out
  int status = -1;
};

class Program {
 public:
  // `headless`: no display at all, and no platform chosen.
  Program(const fs::path& home, const fs::path& scratch, bool headless = false)
      : stderr_path_(scratch / "stderr.txt") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("HOME=") || entry.starts_with("KORVEL_LOG=") ||
          (headless && (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")))) {
        continue;
      }
      env.emplace_back(entry);
    }
    if (!headless) env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back("HOME=" + scratch.string());  // nothing lands in the real home
    std::vector<std::string> args = {KORVEL_PROGRAM, "--data-dir", home.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, KORVEL_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
  }

  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  [[nodiscard]] bool started() const { return pid_ > 0; }

  // Whether the program has taken over SIGTERM, which it does once its
  // event loop is about to run; before that the signal would kill it.
  [[nodiscard]] bool wait_until_handling_termination(std::chrono::milliseconds limit = 20s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    const fs::path status = fs::path("/proc") / std::to_string(pid_) / "status";
    while (std::chrono::steady_clock::now() < until) {
      const std::string text = test::read_text_file(status);
      const auto at = text.find("SigCgt:");
      if (at != std::string::npos) {
        const unsigned long long caught = std::stoull(text.substr(at + 7), nullptr, 16);
        if ((caught >> (SIGTERM - 1)) & 1U) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Asks the program to close its windows, as the desktop does at logout.
  void close() const { ::kill(pid_, SIGTERM); }

  Exit wait(std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
        return {false, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1};
      }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }

  [[nodiscard]] std::string stderr_text() const { return test::read_text_file(stderr_path_); }

 private:
  fs::path stderr_path_;
  pid_t pid_ = -1;
};

// Waits until the file holds the text.
bool wait_for_text(const fs::path& file, std::string_view text, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (test::read_text_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

constexpr std::string_view kFirstWindow = "main window 1 opened";

TEST(KorvelProgramTest, OpensItsFirstWindowAndQuitsCleanlyWhenItCloses) {
  test::TempDir home;
  test::TempDir scratch;
  // A log of an earlier run, left readable by everyone.
  const fs::path log = home.path() / "korvel.log";
  test::write_text_file(log, "an earlier run\n");
  fs::permissions(log, fs::perms(0644));
  Program korvel(home.path(), scratch.path());
  ASSERT_TRUE(korvel.started());
  ASSERT_TRUE(wait_for_text(log, kFirstWindow)) << test::read_text_file(log) << korvel.stderr_text();

  korvel.close();
  const Exit exit = korvel.wait();
  EXPECT_TRUE(exit.exited) << exit.status;
  EXPECT_EQ(exit.status, 0);
  const std::string text = test::read_text_file(log);
  EXPECT_EQ(text.find("an earlier run"), std::string::npos);
  EXPECT_NE(text.find("korvel started; version release-unix-x86_64 (0.4.1, built on 2026-07-14 22:09:11)"),
            std::string::npos);
  const auto closing = text.find("Application closing");
  ASSERT_NE(closing, std::string::npos) << text;
  EXPECT_NE(text.find("Joined 0 session runtime threads", closing), std::string::npos) << text;

  // The log may hold what the user typed and the servers sent: owner only.
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(KorvelProgramTest, StartsWhenItsLogCannotBeWritten) {
  test::TempDir home;
  test::TempDir scratch;
  // A directory where the log file should be: it can be neither created nor
  // truncated.
  fs::create_directories(home.path() / "korvel.log");
  Program korvel(home.path(), scratch.path());
  ASSERT_TRUE(korvel.started());
  ASSERT_TRUE(wait_for_text(scratch.path() / "stderr.txt", "Failed to initialize logging: Failed to create log file at"))
      << korvel.stderr_text();
  // No log to watch: close as soon as the program can take the request.
  ASSERT_TRUE(korvel.wait_until_handling_termination());
  korvel.close();
  const Exit exit = korvel.wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0) << korvel.stderr_text();
  EXPECT_TRUE(fs::is_directory(home.path() / "korvel.log"));
}

TEST(KorvelProgramTest, KeepsAnUnreadableSettingsFileAndStartsWithDefaults) {
  test::TempDir home;
  test::TempDir scratch;
  const std::string broken = "{ \"theme\": \"Korvel\", ";
  test::write_text_file(home.path() / "settings.json", broken);
  Program korvel(home.path(), scratch.path());
  ASSERT_TRUE(korvel.started());
  const fs::path log = home.path() / "korvel.log";
  ASSERT_TRUE(wait_for_text(log, kFirstWindow)) << test::read_text_file(log) << korvel.stderr_text();
  korvel.close();
  const Exit exit = korvel.wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_NE(korvel.stderr_text().find("Warning: Failed to load settings, using defaults: "), std::string::npos);
  EXPECT_NE(test::read_text_file(log).find("Failed to load settings, using defaults"), std::string::npos);
  EXPECT_EQ(test::read_text_file(home.path() / "settings.json"), broken);
}

TEST(KorvelProgramTest, WithoutADisplayItSaysSoAndExitsWithStatusOne) {
  test::TempDir home;
  test::TempDir scratch;
  Program korvel(home.path(), scratch.path(), /*headless=*/true);
  ASSERT_TRUE(korvel.started());
  const Exit exit = korvel.wait();
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 1);
  EXPECT_TRUE(korvel.stderr_text().starts_with("Error: Failed to start the user interface: no display"))
      << korvel.stderr_text();
  EXPECT_EQ(test::read_text_file(home.path() / "korvel.log").find("Application closing"), std::string::npos);
}

}  // namespace
}  // namespace korvel
