/*
 * Starts the inspector program with remote debugging on a chosen loopback port, finds its page
 * over HTTP and drives it through the DevTools protocol. A test takes a port from free_port, gives
 * it to InspectorProgram and then to Page::open. The other Page calls share the client that open
 * connects, so they need open to have returned true. The port reaches the child through this
 * process's environment.
 */
#pragma once

// The inspector program's frontend page, reached through the web view's own
// remote debugging port (QTWEBENGINE_REMOTE_DEBUGGING): expressions run in
// the page, awaited, their values returned.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/detail/base64.hpp>

#include "script/inspector/devtools_client.h"

extern char** environ;

namespace korvel::inspector_window {

using namespace std::chrono_literals;
namespace test = korvel::script::inspector::test;

// Port 0 lets the kernel pick an unused port; the acceptor closes on return, which leaves the
// number for the spawned program to bind.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

class Page {
 public:
  bool open(std::uint16_t port, std::chrono::seconds patience) {
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      // Parsing with exceptions off turns an empty or partial body into a value that is no array,
      // so the loop below sees no targets and polling goes on.
      auto list = test::Json::parse(test::http_get(at, "/json", host).body, nullptr, false);
      for (const auto& target : list.is_array() ? list : test::Json::array()) {
        const std::string ws = target.value("webSocketDebuggerUrl", "");
        if (target.value("type", "") != "page" || !target.value("url", "").starts_with("korvel-devtools:")) continue;
        const std::string prefix = "ws://" + host;
        return ws.starts_with(prefix) && client_.connect(at, ws.substr(prefix.size()), host) == 101;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  test::Json evaluate(const std::string& expression) {
    auto answer = client_.call("Runtime.evaluate",
                               {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    // A result without a value, such as undefined, comes back as JSON null.
    return answer["result"]["result"].value("value", test::Json());
  }
  bool wait_until(const std::string& expression, std::chrono::seconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      if (evaluate(expression) == true) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  std::string screenshot_png() {
    auto answer = client_.call("Page.captureScreenshot", {{"format", "png"}});
    const std::string data = answer["result"].value("data", "");
    std::string png(boost::beast::detail::base64::decoded_size(data.size()), '\0');
    // decoded_size ignores padding, so the buffer can be too long: eight characters ending in one
    // = reserve 6 bytes and decode to 5.
    png.resize(boost::beast::detail::base64::decode(png.data(), data.data(), data.size()).first);
    return png;
  }

 private:
  test::DevtoolsClient client_;
};

// Root in a container has no user namespaces for the sandbox, and Xvfb has
// no GPU.
inline void set_webengine_environment() {
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

// korvel_inspector on `address` with its page on `page_port`, ended (and
// reaped) with the object.
class InspectorProgram {
 public:
  InspectorProgram(const std::string& address, std::uint16_t page_port) {
    set_webengine_environment();
    ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(page_port)).c_str(), 1);
    std::string program = KORVEL_INSPECTOR_PROGRAM;
    std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
    // The child gets its copy of the environment here, so the port variable can go right after.
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  }
  ~InspectorProgram() {
    // kill with pid 0 would signal the test's whole process group.
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  InspectorProgram(const InspectorProgram&) = delete;
  InspectorProgram& operator=(const InspectorProgram&) = delete;
  bool started() const { return pid_ != 0; }

 private:
  pid_t pid_ = 0;
};

}  // namespace korvel::inspector_window
