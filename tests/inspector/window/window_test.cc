// korvel_inspector's window under a real X server: the web view loads the
// embedded frontend from the program's table, and the frontend opens the
// session endpoint's WebSocket and starts speaking the debugger protocol.
// Run through scripts/with_xvfb.sh.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "script/inspector/inspector_server.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using korvel::script::inspector::InspectorEvent;

// Resident memory of a process, in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

TEST(InspectorWindow, TheEmbeddedFrontendConnectsToTheSessionsWebSocket) {
  auto inbox = std::make_shared<korvel::script::inspector::Inbox>();
  auto server = korvel::script::inspector::InspectorServer::start({boost::asio::ip::make_address("127.0.0.1"), 0},
                                                                   {"korvel", "file:///test/main.js"}, inbox);
  ASSERT_TRUE(server) << server.error().full();
  const std::string address = "127.0.0.1:" + std::to_string((*server)->address().port());

  // Root in a container has no user namespaces for the sandbox, and Xvfb has
  // no GPU.
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  std::string program = KORVEL_INSPECTOR_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  bool connected = false;
  std::vector<std::string> methods;
  std::chrono::steady_clock::duration connected_after{};
  const auto end = start + 60s;
  while (std::chrono::steady_clock::now() < end && methods.size() < 3) {
    InspectorEvent event;
    if (!inbox->take(event)) {
      std::this_thread::sleep_for(20ms);
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        break;
      }
      continue;
    }
    if (event.kind == InspectorEvent::Kind::Connected) {
      connected = true;
      connected_after = std::chrono::steady_clock::now() - start;
    } else if (event.kind == InspectorEvent::Kind::Message) {
      const auto at = event.text.find("\"method\":\"");
      if (at != std::string::npos) methods.push_back(event.text.substr(at + 10, event.text.find('"', at + 10) - at - 10));
    }
  }
  ASSERT_NE(pid, 0) << "korvel_inspector exited before its frontend connected";
  const long rss = resident_kib(pid);
  std::printf("korvel_inspector: WebSocket opened %lld ms after start; program resident %ld KiB\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(connected_after).count()),
              rss);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_TRUE(connected) << "the frontend never opened the WebSocket";
  ASSERT_FALSE(methods.empty()) << "the frontend sent no protocol message";
  bool debugger = false;
  for (const auto& m : methods) debugger = debugger || m.starts_with("Debugger.") || m.starts_with("Runtime.");
  EXPECT_TRUE(debugger) << methods.front();
}

}  // namespace
