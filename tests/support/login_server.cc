#include "support/login_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/telnet/telnet_codes.h"

namespace korvel::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace korvel::telnet;

std::string iac(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}
const std::string kGaMark = {static_cast<char>(kIac), static_cast<char>(kGa)};

// The client's bytes as text lines, telnet commands taken out.
class LineReader {
 public:
  LineReader(int fd, int wake) : fd_(fd), wake_(wake) {}

  // The next line, or none when the client closed or the server stops.
  std::optional<std::string> line() {
    for (;;) {
      if (auto l = take_line()) return l;
      if (!read_some(-1)) return std::nullopt;
    }
  }
  // Drops whatever arrives for `span`, and what was read already.
  bool drop_for(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      if (!read_some(static_cast<int>(left.count()) + 1)) return false;
    }
    text_.clear();
    return true;
  }

 private:
  std::optional<std::string> take_line() {
    const auto nl = text_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string l = text_.substr(0, nl);
    text_.erase(0, nl + 1);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  }

  // False once the client closed or the server stops; true after a read or
  // a timeout.
  bool read_some(int timeout_ms) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeout_ms);
    if (n == 0) return true;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) take(static_cast<std::uint8_t>(buf[i]));
    return true;
  }

  void take(std::uint8_t b) {
    switch (state_) {
      case State::Text:
        if (b == kIac) {
          state_ = State::Command;
        } else {
          text_.push_back(static_cast<char>(b));
        }
        return;
      case State::Command:
        if (b == kSb) {
          state_ = State::Sub;
        } else if (b >= kWill && b <= kDont) {
          state_ = State::Option;
        } else {
          if (b == kIac) text_.push_back(static_cast<char>(b));
          state_ = State::Text;
        }
        return;
      case State::Option:
        state_ = State::Text;
        return;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        return;
      case State::SubIac:
        state_ = b == kSe ? State::Text : State::Sub;
        return;
    }
  }

  enum class State { Text, Command, Option, Sub, SubIac };
  int fd_;
  int wake_;
  State state_ = State::Text;
  std::string text_;
};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

LoginServer::LoginServer(Options options) : options_(std::move(options)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 1) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("login server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoginServer::~LoginServer() {
  (void)::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::vector<std::string> LoginServer::transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::chrono::milliseconds LoginServer::first_answer_after() const {
  std::lock_guard lock(mutex_);
  return first_answer_after_;
}

bool LoginServer::logged_in() const {
  std::lock_guard lock(mutex_);
  return logged_in_;
}

bool LoginServer::wait_lines(std::size_t count, std::chrono::milliseconds patience) const {
  const auto end = Clock::now() + patience;
  while (Clock::now() < end) {
    {
      std::lock_guard lock(mutex_);
      if (transcript_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void LoginServer::serve() {
  pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  play(fd);
  ::close(fd);
}

void LoginServer::play(int fd) {
  LineReader reader(fd, wake_[0]);
  Clock::time_point welcomed;
  const auto note = [&](std::string entry) {
    std::lock_guard lock(mutex_);
    if (transcript_.empty()) {
      first_answer_after_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - welcomed);
    }
    transcript_.push_back(std::move(entry));
  };
  const auto huh = [&](const std::string& text) {
    note("huh " + text);
    return send_all(fd, "Huh?  '" + text + "' is not a command.\r\n");
  };
  // Reads one line at `prompt` until it is `expected`; false when the
  // client went away.
  const auto ask = [&](const std::string& prompt, const std::string& expected, const std::string& what) {
    for (;;) {
      if (!send_all(fd, prompt)) return false;
      auto l = reader.line();
      if (!l) return false;
      if (*l == expected) {
        note(what + " " + *l);
        return true;
      }
      if (!huh(*l)) return false;
    }
  };

  if (options_.kind == Kind::Mush) {
    if (!send_all(fd, "Welcome to TestMUSH.\r\n\r\nUse connect <name> <password> to connect.\r\n"
                      "Use WHO to see who is online.\r\n")) {
      return;
    }
    welcomed = Clock::now();
    if (!ask("", "connect " + options_.name + " " + options_.password, "login")) return;
  } else {
    if (!send_all(fd, "Detecting client...\r\n" + iac(kDo, 24))) return;
    if (!reader.drop_for(options_.detecting)) return;
    welcomed = Clock::now();
    if (!ask("By what name do you wish to be known? " + kGaMark, options_.name, "name")) return;
    if (!ask(iac(kWill, kOptEcho) + "Password: " + kGaMark, options_.password, "password")) return;
    if (!send_all(fd, iac(kWont, kOptEcho) + "\r\nReconnecting.\r\n")) return;
  }
  {
    std::lock_guard lock(mutex_);
    logged_in_ = true;
  }
  for (;;) {
    if (!send_all(fd, "> " + kGaMark)) return;
    auto l = reader.line();
    if (!l) return;
    if (*l == "look" || *l == "WHO") {
      note("command " + *l);
      if (!send_all(fd, *l == "look" ? "You see a road.\r\n" : "Hero is online.\r\n")) return;
    } else if (!huh(*l)) {
      return;
    }
  }
}

}  // namespace korvel::test
