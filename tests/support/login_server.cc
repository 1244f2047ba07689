/*
 * Plays the server side of a MUD login over loopback TCP, in several styles, on one background
 * thread that handles one connection at a time. serve accepts a client, play greets it and asks
 * for its name and password in the way of options_.kind, and the kinds then share one command
 * loop. LineReader turns the client's bytes into lines. The transcript, the bytes sent and the
 * counters are shared with the test's thread under mutex_. To stop, the destructor writes a byte
 * to a pipe that each poll watches and nothing reads, so later polls see it too.
 */
#include "support/login_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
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
const std::string kEorMark = {static_cast<char>(kIac), static_cast<char>(kEor)};
constexpr std::chrono::milliseconds kCircleDetecting{1400};
constexpr std::uint8_t kOptTtype = 24, kOptNaws = 31, kOptNewEnviron = 39, kOptCharset = 42, kOptMccp2 = 86,
                       kOptMxp = 91;

// The payload is not escaped, so it must hold no kIac byte.
std::string sub(std::uint8_t option, std::string_view payload) {
  return std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)} +
         std::string(payload) + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}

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
      // The cast rounds down, so 0.4 ms left would become a zero timeout and spin; adding 1 makes
      // it wait.
      if (!read_some(static_cast<int>(left.count()) + 1)) return false;
    }
    // Only text is dropped. state_ stays, so a telnet command cut in two by the end of the span is
    // still parsed.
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
    // The wake pipe is checked before the socket, so a stopping server ends even while the client
    // keeps sending.
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) return false;
    for (ssize_t i = 0; i < got; ++i) take(static_cast<std::uint8_t>(buf[i]));
    return true;
  }

  // Handles one byte at a time and keeps its state between reads, so a command may be split
  // anywhere. kIac, kWill, an option and 'a' go through Command, Option and Text and leave "a"; a
  // doubled kIac leaves one such byte as text.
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
        // Only kIac kSe ends a subnegotiation; any other byte after kIac belongs to it.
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
    // send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed connection into
    // an error return, where SIGPIPE would by default end the test process.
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
  // Port 0 in the zeroed address lets the system pick a free port, which getsockname then reads
  // back. Listening before the thread starts means a client can connect as soon as the constructor
  // returns.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 4) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("login server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoginServer::~LoginServer() {
  (void)::write(wake_[1], "x", 1);
  // Joined before the descriptors are closed, so the thread never polls a closed or reused one.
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

bool LoginServer::logged_in() const { return logins() > 0; }

int LoginServer::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

int LoginServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::string LoginServer::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

// Looks every 5 ms and frees the lock before each sleep, so play can add entries. The count covers
// all connections since the start.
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

bool LoginServer::wait_logins(int count, std::chrono::milliseconds patience) const {
  const auto end = Clock::now() + patience;
  while (Clock::now() < end) {
    if (logins() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A second client waits in the listen queue until play returns for the first. play never closes
// fd; serve does, whichever way play returns.
void LoginServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    play(fd);
    ::close(fd);
  }
}

bool LoginServer::send(int fd, std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    // Recorded ahead of the write, so whatever a client has received is already in sent(); bytes
    // of a failed write are in it too.
    sent_.append(bytes);
  }
  return send_all(fd, bytes);
}

void LoginServer::play(int fd) {
  LineReader reader(fd, wake_[0]);
  Clock::time_point welcomed;
  bool answered = false;
  const auto note = [&](std::string entry) {
    std::lock_guard lock(mutex_);
    // answered is local to the connection, so a later connection overwrites first_answer_after_.
    // Each kind must set welcomed before its first ask, as the time is measured from it.
    if (!answered) {
      answered = true;
      first_answer_after_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - welcomed);
    }
    transcript_.push_back(std::move(entry));
  };
  const auto huh = [&](const std::string& text) {
    note("huh " + text);
    return send(fd, "Huh?  '" + text + "' is not a command.\r\n");
  };
  // Reads one line at `prompt` until it is `expected`; false when the
  // client went away. `wrong` answers anything else.
  const auto ask = [&](const std::string& prompt, const std::string& expected, const std::string& what,
                       const std::function<bool(const std::string&)>& wrong) {
    // The prompt goes out again after each wrong answer. With the name "Hero", a client that sends
    // "look" and then "Hero" to a Diku name prompt leaves "huh look" and "name Hero" in the
    // transcript.
    for (;;) {
      if (!send(fd, prompt)) return false;
      auto l = reader.line();
      if (!l) return false;
      if (*l == expected) {
        note(what + " " + *l);
        return true;
      }
      if (!wrong(*l)) return false;
    }
  };
  const auto ask_huh = [&](const std::string& prompt, const std::string& expected, const std::string& what) {
    return ask(prompt, expected, what, huh);
  };
  std::string prompt_mark = kGaMark;
  std::string eol = "\r\n";

  switch (options_.kind) {
    case Kind::Mush: {
      // The welcome comes in three writes over 7 ms.
      if (!send(fd, "Welcome to TestMUSH.\r\n\r\n")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      if (!send(fd, "Use connect <name> <password> to connect.\r\n")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      if (!send(fd, "Use WHO to see who is online.\r\n")) return;
      welcomed = Clock::now();
      const auto refused = [&](const std::string& l) {
        note("huh " + l);
        return send(fd, "Either that player does not exist, or has a different password.\r\n");
      };
      if (!ask("", "connect " + options_.name + " " + options_.password, "login", refused)) return;
      prompt_mark.clear();
      break;
    }
    case Kind::Circle: {
      if (!send(fd, iac(kDo, kOptTtype) + iac(kWill, kOptMssp) + "Attempting to Detect Client, Please Wait...\r\n")) {
        return;
      }
      // What the client types in this window is lost and not noted; it has to answer the prompt
      // that follows.
      if (!reader.drop_for(kCircleDetecting)) return;
      welcomed = Clock::now();
      // A name it does not know it takes for a new character's.
      const auto new_name = [&](const std::string& l) {
        note("huh " + l);
        if (!send(fd, "Did I get that right, " + l + " (Y/N)? ")) return false;
        // The answer to the question is read but neither checked nor noted; ask then sends the
        // name prompt again.
        auto answer = reader.line();
        return answer && send(fd, "Okay, what IS it, then? ");
      };
      if (!ask("\r\nBy what name do you wish to be known? ", options_.name, "name", new_name)) return;
      // Offering to echo makes a client hide what is typed; the WONT after the password gives echo
      // back to it.
      if (!ask_huh(iac(kWill, kOptEcho) + "Password: ", options_.password, "password")) return;
      if (!send(fd, iac(kWont, kOptEcho) + "\r\n\r\nWelcome back, " + options_.name + ".\r\n\r\n")) return;
      if (!ask_huh("*** PRESS RETURN: ", "", "return")) return;
      prompt_mark.clear();
      break;
    }
    case Kind::Merc: {
      eol = "\n\r";
      prompt_mark = kEorMark;
      if (!send(fd, iac(kWill, kOptEor) + "\n\rMerc Diku Mud\n\r\n\rOriginal DikuMUD by Hans Staerfeldt.\n\r\n\r")) {
        return;
      }
      welcomed = Clock::now();
      if (!ask_huh("By what name do you wish to be known? " + kEorMark, options_.name, "name")) return;
      if (!ask_huh(iac(kWill, kOptEcho) + "Password: " + kEorMark, options_.password, "password")) return;
      // The character is link-dead in the game: it takes its body back.
      if (!send(fd, iac(kWont, kOptEcho) + "\n\rReconnecting.\n\r")) return;
      break;
    }
    case Kind::Modern: {
      prompt_mark = kGaMark + kEorMark;
      std::string offer;
      for (std::uint8_t o : {kOptGmcp, kOptMsdp, kOptMssp, kOptMccp2, kOptMxp, kOptEor, kOptSga}) offer += iac(kWill, o);
      for (std::uint8_t o : {kOptTtype, kOptNaws, kOptCharset, kOptNewEnviron}) offer += iac(kDo, o);
      if (!send(fd, offer)) return;
      // Separates the offers from the text in time. Replies that come in the meantime wait in the
      // socket until the first line is read, where LineReader removes them.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The literal is split because "\x0212" would be read as one hex escape.
      const std::string mssp = sub(kOptMssp, "\x01NAME\x02Modern MUD\x01PLAYERS\x02" "12");
      const std::string ttype = sub(kOptTtype, "\x01");
      const std::string hello = sub(kOptGmcp, R"(Core.Hello {"name":"Modern MUD"})");
      if (!send(fd, mssp + ttype + hello + "\x1b[1;36mModern MUD\x1b[0m\r\n")) return;
      welcomed = Clock::now();
      if (!ask_huh("What is your name? " + prompt_mark, options_.name, "name")) return;
      if (!ask_huh(iac(kWill, kOptEcho) + "Password: " + prompt_mark, options_.password, "password")) return;
      if (!send(fd, iac(kWont, kOptEcho) + "\r\nWelcome back.\r\n")) return;
      break;
    }
    case Kind::Diku: {
      if (!send(fd, "Detecting client...\r\n" + iac(kDo, 24))) return;
      if (!reader.drop_for(options_.detecting)) return;
      welcomed = Clock::now();
      if (!ask_huh("By what name do you wish to be known? " + kGaMark, options_.name, "name")) return;
      if (options_.checking_name.count() > 0) {
        // A password sent before its prompt, while the name is looked up, is dropped here.
        if (!send(fd, "Looking the name up...\r\n") || !reader.drop_for(options_.checking_name)) return;
      }
      const std::string hide = options_.hides_password ? iac(kWill, kOptEcho) : std::string();
      if (!ask_huh(hide + "Password: " + kGaMark, options_.password, "password")) return;
      if (!send(fd, (options_.hides_password ? iac(kWont, kOptEcho) : std::string()) + "\r\nReconnecting.\r\n")) return;
      break;
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Counted once the last greeting is written, which can be before the client has the first "> "
    // prompt.
    ++logins_;
  }
  for (;;) {
    if (!send(fd, "> " + prompt_mark)) return;
    auto l = reader.line();
    if (!l) return;
    if (*l == "look" || *l == "WHO") {
      note("command " + *l);
      if (!send(fd, (*l == "look" ? "You see a road." : "Hero is online.") + eol)) return;
    } else if (!huh(*l)) {
      return;
    }
  }
}

}  // namespace korvel::test
