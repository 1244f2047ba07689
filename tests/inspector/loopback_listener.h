/*
 * Binds a port the system picks on construction, but accepts nothing until `listen()` starts the
 * single thread that runs `serve` and then closes the connection. A test can therefore learn the
 * address first and finish what `serve` uses before that call. The destructor joins the thread, so
 * whatever `serve` captures has to be declared before the Listener.
 */
#pragma once

// A loopback HTTP stand-in for the inspector endpoint: a listener whose
// connections a test's function serves one at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace korvel_inspector::test {

// A loopback listener whose connections `serve` handles one at a time.
class Listener {
 public:
  explicit Listener(std::function<void(int)> serve) : serve_(std::move(serve)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    // The port stays 0, which asks the system for a free one; getsockname then reads back which it
    // was.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), size);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
  }
  void listen() {
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0 || stop_) break;
        serve_(client);
        ::close(client);
      }
    });
  }
  ~Listener() {
    // Set before the shutdown that wakes a blocked `accept`, so the loop sees it and leaves. The
    // descriptor is closed only after the join.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::function<void(int)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline std::string read_request(int fd) {
  std::string request;
  char buffer[512];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

inline bool send_text(int fd, std::string_view text) {
  // MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that would end the
  // test program.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

}  // namespace korvel_inspector::test
