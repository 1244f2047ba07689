// The inspector is started as a real child process: a small stand-in script
// named korvel_inspector records the arguments it was started with.

#include "ui/windows/korvel_window/inspector_launch.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace korvel::ui::korvel_window {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using ::testing::HasSubstr;

// Appends one line per start to "calls" in its own folder: the argument
// count, then the arguments.
void write_stand_in(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path program = dir / "korvel_inspector";
  korvel::test::write_text_file(program, "#!/bin/sh\necho \"$# $*\" >> \"$(dirname \"$0\")/calls\"\n");
  fs::permissions(program, fs::perms::owner_all);
}

// The stand-in's calls once `count` have arrived; gives up after 10 s.
std::vector<std::string> wait_for_calls(const fs::path& dir, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    if (fs::exists(dir / "calls")) {
      std::istringstream in(korvel::test::read_text_file(dir / "calls"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return lines;
}

const tcp::endpoint kLoopback4(make_address("127.0.0.1"), 9229);

TEST(InspectorLaunchTest, AddressesAreWrittenAsHostColonPort) {
  struct Case {
    const char* address;
    unsigned short port;
    const char* text;
  } cases[] = {
      {"127.0.0.1", 9229, "127.0.0.1:9229"},
      {"::1", 9229, "[::1]:9229"},
      {"fe80::1", 1, "[fe80::1]:1"},
      {"10.0.0.7", 65535, "10.0.0.7:65535"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inspector_address_text(tcp::endpoint(make_address(c.address), c.port)), c.text);
  }
}

TEST(InspectorLaunchTest, StartsTheProgramBesideTheExecutableWithTheAddressAlone) {
  korvel::test::TempDir dir;
  const fs::path beside = dir.path() / "bin";
  const fs::path on_path = dir.path() / "path";
  write_stand_in(beside);
  write_stand_in(on_path);
  korvel::test::LogCapture log;

  const InspectorSearch where{beside, on_path.string()};
  ASSERT_TRUE(spawn_inspector(kLoopback4, where));
  ASSERT_TRUE(spawn_inspector(tcp::endpoint(make_address("::1"), 9229), where));
  // Two calls, two processes: each records itself.
  auto calls = wait_for_calls(beside, 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_THAT(calls, ::testing::UnorderedElementsAre("1 127.0.0.1:9229", "1 [::1]:9229"));
  EXPECT_FALSE(fs::exists(on_path / "calls")) << "the program beside korvel comes first";
  EXPECT_THAT(log.text(), HasSubstr("Launched korvel_inspector for 127.0.0.1:9229"));
}

TEST(InspectorLaunchTest, FallsBackToTheSearchPath) {
  korvel::test::TempDir dir;
  const fs::path beside = dir.path() / "bin";
  const fs::path on_path = dir.path() / "path";
  fs::create_directories(beside);
  // Not executable beside korvel: skipped rather than failing to start.
  korvel::test::write_text_file(beside / "korvel_inspector", "not a program");
  write_stand_in(on_path);

  const std::string search = ":" + (dir.path() / "missing").string() + ":" + on_path.string();
  ASSERT_TRUE(spawn_inspector(kLoopback4, InspectorSearch{beside, search}));
  EXPECT_EQ(wait_for_calls(on_path, 1), std::vector<std::string>{"1 127.0.0.1:9229"});

  // Without a known executable folder only the search path is looked at.
  ASSERT_TRUE(spawn_inspector(kLoopback4, InspectorSearch{std::nullopt, on_path.string()}));
  EXPECT_EQ(wait_for_calls(on_path, 2).size(), 2u);
}

// The build puts korvel in build/src/main/ and the inspector in
// build/src/inspector/; an install may keep it in libexec/korvel/.
TEST(InspectorLaunchTest, FindsTheProgramWhereTheBuildAndAnInstallPutIt) {
  struct Case {
    const char* korvel;
    const char* inspector;
  } cases[] = {{"src/main", "src/inspector"}, {"bin", "libexec/korvel"}, {"bin", "bin"}};
  for (const auto& c : cases) {
    korvel::test::TempDir dir;
    fs::create_directories(dir.path() / c.korvel);
    write_stand_in(dir.path() / c.inspector);
    auto found = find_inspector(InspectorSearch{dir.path() / c.korvel, ""});
    ASSERT_TRUE(found) << c.inspector << ": " << found.error().message();
    EXPECT_EQ(*found, dir.path() / c.inspector / "korvel_inspector");
  }
}

TEST(InspectorLaunchTest, AMissingProgramIsReportedToTheUserAndLogged) {
  korvel::test::TempDir dir;
  const fs::path beside = dir.path() / "bin";
  fs::create_directories(beside);
  korvel::test::LogCapture log;

  auto missing = spawn_inspector(kLoopback4, InspectorSearch{beside, (dir.path() / "empty").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "The script inspector (korvel_inspector) was not found in " + beside.string() + ", " +
                (dir.path() / "inspector").string() + ", " + (dir.path() / "libexec/korvel").string() +
                ", or on the PATH. Build it with \"cmake --build build --target korvel_inspector\" or put it next"
                " to korvel, then click Inspect again.");
  EXPECT_THAT(log.text(), HasSubstr("Failed to launch " + (beside / "korvel_inspector").string() + ": "));

  auto nowhere = spawn_inspector(kLoopback4, InspectorSearch{std::nullopt, ""});
  ASSERT_FALSE(nowhere);
  EXPECT_THAT(nowhere.error().message(), ::testing::StartsWith("The script inspector (korvel_inspector) was not found in or on the PATH."));
}

TEST(InspectorLaunchTest, AProgramThatCannotBeExecutedIsReported) {
  korvel::test::TempDir dir;
  const fs::path beside = dir.path() / "bin";
  fs::create_directories(beside);
  // Executable bits but no interpreter: the start itself fails.
  korvel::test::write_text_file(beside / "korvel_inspector", "#!/nonexistent/interpreter\n");
  fs::permissions(beside / "korvel_inspector", fs::perms::owner_all);

  auto failed = spawn_inspector(kLoopback4, InspectorSearch{beside, ""});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              HasSubstr("Couldn't start the script inspector " + (beside / "korvel_inspector").string() + ": "));
}

TEST(InspectorLaunchTest, TheRunningExecutablesFolderIsFound) {
  const InspectorSearch where = current_inspector_search();
  ASSERT_TRUE(where.executable_dir);
  EXPECT_TRUE(fs::exists(*where.executable_dir / "ui_tests"));
}

}  // namespace
}  // namespace korvel::ui::korvel_window
