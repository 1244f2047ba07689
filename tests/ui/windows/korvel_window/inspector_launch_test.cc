// The inspector is started as a real child process: a small stand-in script
// named korvel_inspector records the arguments it was started with.

#include "ui/windows/korvel_window/inspector_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "support/hero_session.h"
#include "support/log_capture.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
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

// The descriptors a process holds, by number, with what each refers to.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  const fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code link_ec;
    out[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), link_ec).string();
  }
  return out;
}

// The inode of a TCP socket from /proc/net/tcp: the first with this local
// port, or with this remote port; 0 when there is none.
unsigned long tcp_inode(std::optional<std::uint16_t> local_port, std::optional<std::uint16_t> remote_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // "0100007F:1F90" is 127.0.0.1:8080.
    const auto port_of = [](const std::string& address) {
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    if (local_port && port_of(local) == *local_port) return inode;
    if (remote_port && port_of(remote) == *remote_port) return inode;
  }
  return 0;
}

bool closes_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Records its process id, then becomes `sleep`: what it holds from then on
// is what korvel handed it.
void write_holding_stand_in(const fs::path& dir) {
  fs::create_directories(dir);
  const fs::path program = dir / "korvel_inspector";
  korvel::test::write_text_file(program, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid.tmp\"\n"
                                         "mv \"$(dirname \"$0\")/pid.tmp\" \"$(dirname \"$0\")/pid\"\n"
                                         "exec sleep 60\n");
  fs::permissions(program, fs::perms::owner_all);
}

// The stand-in's process id once it has become `sleep`; 0 after 10 s.
pid_t wait_for_sleeping(const fs::path& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(dir / "pid")) {
      const pid_t pid = std::stoi(korvel::test::read_text_file(dir / "pid"));
      std::error_code ec;
      if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == "sleep") return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

class InspectorLaunchSessionTest : public korvel::test::TempHome {
 protected:
  void TearDown() override { ::unsetenv("KORVEL_SCRIPT_INSPECTOR"); }
};

// A debugger started while the session is connected and its inspector
// listens holds none of it: the game connection closes when the user
// disconnects, and a reload listens at the same address again. A
// descriptor opened without close-on-exec (as some libraries do) does not
// reach it either.
TEST_F(InspectorLaunchSessionTest, TheDebuggerHoldsNothingOfTheClient) {
  korvel::test::write_text_file(home() / "srv" / "modules" / "main.js",
                                "import { echo } from \"korvel:core\";\necho(\"main ran\");\n");
  ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  std::set<int> before;
  for (const auto& [fd, target] : descriptors_of(::getpid())) before.insert(fd);
  constexpr korvel::session::SessionId kId = 9671;
  korvel::test::ShownSession shown(korvel::runtime::spawn(
      korvel::test::hero_session(kId, korvel_home(), korvel::session_engine::make_session_engine_factory({}))));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("main ran")) << shown.text();
  korvel::test::ServerThread game({korvel::test::ScriptedTelnetServer::Step::await_client_close()});
  ASSERT_TRUE(korvel::session::post_action(
      *actions, korvel::session::RuntimeAction::Connect{korvel::session::share_text("127.0.0.1"),
                                                        korvel::session::share_texts({}), std::nullopt,
                                                        game.port()}));
  ASSERT_TRUE(shown.wait_for("Connected.")) << shown.text();
  const auto address = korvel::runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(address);

  // The program's own sockets close on exec: the inspector's listening
  // socket and the client's end of the game connection.
  const unsigned long listening = tcp_inode(address->port(), std::nullopt);
  const unsigned long game_end = tcp_inode(std::nullopt, game.port());
  ASSERT_NE(listening, 0u);
  ASSERT_NE(game_end, 0u);
  std::set<unsigned long> checked;
  for (const auto& [fd, target] : descriptors_of(::getpid())) {
    for (const unsigned long inode : {listening, game_end}) {
      if (target != "socket:[" + std::to_string(inode) + "]") continue;
      EXPECT_TRUE(closes_on_exec(fd)) << "descriptor " << fd << " (" << target << ") stays open across exec";
      checked.insert(inode);
    }
  }
  EXPECT_EQ(checked.size(), 2u);
  // So does every other descriptor the session opened (its log, its
  // engine's, its libraries'); the stand-in game server's end is the test's.
  const unsigned long server_end = tcp_inode(game.port(), std::nullopt);
  std::string stays;
  for (const auto& [fd, target] : descriptors_of(::getpid())) {
    if (before.contains(fd) || target == "socket:[" + std::to_string(server_end) + "]") continue;
    if (target.starts_with("/proc/")) continue;  // the listing's own
    if (!closes_on_exec(fd)) stays += std::to_string(fd) + " -> " + target + "\n";
  }
  EXPECT_EQ(stays, "") << "these stay open across exec";

  const int stray = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC, on purpose
  ASSERT_GE(stray, 0);
  korvel::test::TempDir dir;
  write_holding_stand_in(dir.path());
  const auto started = spawn_inspector(*address, InspectorSearch{dir.path(), ""});
  ::close(stray);
  ASSERT_TRUE(started);
  const pid_t child = wait_for_sleeping(dir.path());
  ASSERT_NE(child, 0) << "the stand-in never started";
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop(&child, [](const pid_t* p) { ::kill(*p, SIGKILL); });

  const auto held = descriptors_of(child);
  std::set<int> numbers;
  std::string listing;
  for (const auto& [fd, target] : held) {
    numbers.insert(fd);
    listing += std::to_string(fd) + " -> " + target + "\n";
  }
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2})) << listing;

  // With the debugger running, a reload listens where the session did.
  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Reload{}));
  ASSERT_TRUE(shown.wait_for("main ran", 2)) << shown.text();
  const auto again = korvel::runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *address);

  // Disconnecting closes the game connection for the server too.
  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Disconnect{}));
  EXPECT_TRUE(game.wait_finished(std::chrono::seconds(10))) << "the server still sees the connection open";

  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Shutdown{}));
  for (auto& t : korvel::runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

}  // namespace
}  // namespace korvel::ui::korvel_window
