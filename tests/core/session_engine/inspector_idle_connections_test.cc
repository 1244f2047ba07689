// Idle connections held open against a session's script inspector endpoint,
// as many as a local user's process may hold, by the program's own user or
// by another: every thread of the session stays idle while they are held,
// the log tells of another user's in a line or two, not one a connection,
// and the session goes on. The connections come from a child process, as
// they would from another program.

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/inspector/devtools_client.h"
#include "support/hero_session.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using namespace std::chrono_literals;
using session::RuntimeAction;

constexpr int kConnections = 1100;

// Each thread's name and the CPU time it has used, in clock ticks.
std::map<long, std::pair<std::string, long>> thread_times() {
  std::map<long, std::pair<std::string, long>> out;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return out;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::ifstream stat_file(dir + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // After the name: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
      if (i >= 11) ticks += std::atol(field.c_str());
    }
    std::ifstream comm_file(dir + "/comm");
    std::string name;
    std::getline(comm_file, name);
    out[std::atol(entry->d_name)] = {name, ticks};
  }
  ::closedir(tasks);
  return out;
}

// A child process that opens `count` connections to the port and holds
// them, as `uid` when given; it writes one byte to `ready` once they are
// open and waits to be killed. Only system calls after the fork: the parent
// has threads.
pid_t hold_connections(std::uint16_t port, int count, std::optional<uid_t> uid, int ready) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(3);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) ::_exit(4);
  }
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) ::_exit(5);
  for (;;) ::pause();
}

class InspectorIdleConnectionsTest : public test::TempHome {
 protected:
  void SetUp() override {
    test::write_text_file(home() / "srv" / "modules" / "main.js",
                          "import { echo } from \"korvel:core\";\necho(\"main ran\");\n");
    ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  }
  void TearDown() override { ::unsetenv("KORVEL_SCRIPT_INSPECTOR"); }
};

TEST_F(InspectorIdleConnectionsTest, HeldConnectionsLeaveEveryThreadIdle) {
  struct Case {
    const char* who;
    std::optional<uid_t> uid;
  };
  std::vector<Case> cases = {{"the program's own user", std::nullopt}};
  // Another user's process needs the rights to become one.
  if (::geteuid() == 0) cases.push_back({"another user", 65534});
  session::SessionId id = 8971;
  // What the endpoint logs, besides wherever the program's log goes.
  const auto endpoint_log = logger("korvel_script::inspector");
  const auto level_was = endpoint_log->level();
  std::ostringstream logged;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
  endpoint_log->sinks().push_back(sink);
  endpoint_log->set_level(spdlog::level::info);
  for (const auto& c : cases) {
    logged.str("");
    auto params = test::hero_session(id, korvel_home(), make_session_engine_factory(EngineServices{}));
    test::ShownSession shown(runtime::spawn(params));
    ASSERT_TRUE(shown.wait_for("main ran")) << shown.text();
    const auto at = runtime::registry::get_inspector_address(id);
    ASSERT_TRUE(at) << c.who;

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = hold_connections(at->port(), kConnections, c.uid, ready[1]);
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    pollfd wait_ready{ready[0], POLLIN, 0};
    const bool opened = ::poll(&wait_ready, 1, 30000) == 1;
    ::close(ready[0]);
    if (opened) {
      // Past the burst of accepting and closing, while they are held.
      std::this_thread::sleep_for(1s);
      const auto before = thread_times();
      const auto window = 3s;
      std::this_thread::sleep_for(window);
      const auto after = thread_times();
      const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
      for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        const long used = now.second - (was == before.end() ? 0 : was->second.second);
        // A spinning thread uses the whole window; an idle one nothing.
        EXPECT_LT(used, ticks_per_second * window.count() / 4)
            << c.who << ": thread " << now.first << " used " << used << " ticks in " << window.count() << " s";
      }
      if (c.uid) {
        std::size_t lines = 0;
        const std::string text = logged.str();
        for (auto at = text.find("from another user"); at != std::string::npos; at = text.find("from another user", at + 1)) {
          ++lines;
        }
        EXPECT_GE(lines, 1u) << text;
        EXPECT_LE(lines, 2u) << "one line for each refused connection";
        // Another user's connections are refused, so ours are still served.
        const std::string host = "127.0.0.1:" + std::to_string(at->port());
        EXPECT_EQ(script::inspector::test::http_get(*at, "/json", host).status, 200u) << c.who;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(opened) << c.who << ": the child could not open its connections (status " << status << ")";

    auto actions = shown.actions();
    ASSERT_TRUE(actions);
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
    EXPECT_TRUE(shown.wait_for("main ran", 2)) << c.who << "\n" << shown.text();
    EXPECT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(20s), std::future_status::ready) << c.who;
    }
    ++id;
  }
  std::erase(endpoint_log->sinks(), sink);
  endpoint_log->set_level(level_was);
}

}  // namespace
}  // namespace korvel::session_engine
