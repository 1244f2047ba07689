#pragma once

// A game server on 127.0.0.1 that logs a character in the way real ones do,
// on a thread of its own, one connection after another: it reads one line
// per prompt, and what it does not expect at a prompt it shows back (as a
// bad command, or as the name it thinks it was given). Lines that arrive
// while it still detects the client are dropped, as such servers do.
//
//   Diku: "Detecting client..." (input dropped), a name prompt, a password
//   prompt with the echo turned off, "Reconnecting.", then a game prompt.
//   Circle: "Attempting to Detect Client, Please Wait..." as a whole line,
//   then 1.4 s of detection that drops input, a name prompt left open
//   ("Did I get that right, <name> (Y/N)?" for an unknown name), a password
//   prompt after WILL ECHO, the echo back on and "*** PRESS RETURN:".
//   Merc: negotiates EOR; a banner of \n\r lines, prompts marked with EOR,
//   the password after WILL ECHO, then a link-dead reconnect.
//   Mush: a welcome of whole lines in 7 ms without a prompt, then
//   "connect <name> <password>" on one line.
//   Modern: offers every option it knows at once (GMCP, MSDP, MSSP, MCCP2,
//   MXP, EOR, SGA, TTYPE, NAWS, CHARSET, NEW-ENVIRON), sends its MSSP table
//   and GMCP hello, then logs in like Diku with GA and EOR after prompts.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvel::test {

class LoginServer {
 public:
  enum class Kind { Diku, Circle, Merc, Mush, Modern };
  struct Options {
    Kind kind = Kind::Diku;
    std::string name = "Hero";
    std::string password = "hunter2";
    // How long Diku drops input at the start; Circle always takes the
    // 1.4 s measured on a real one.
    std::chrono::milliseconds detecting{400};
    // Diku: after the name, a whole line and this long looking the name up,
    // dropping input, before the password prompt.
    std::chrono::milliseconds checking_name{0};
    // Diku: whether the password prompt hides the echo.
    bool hides_password = true;
  };

  explicit LoginServer(Options options);
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Every line read, in order, with what the server made of it: "name
  // Hero", "password hunter2", "command look", "huh <text>".
  std::vector<std::string> transcript() const;
  // The time from the end of the welcome to the first line read, on the
  // last connection that read one.
  std::chrono::milliseconds first_answer_after() const;
  bool logged_in() const;
  // How many connections logged in, and how many connections there were.
  int logins() const;
  int connections() const;
  // Everything the server sent, over all connections.
  std::string sent() const;
  // Waits until `count` lines were read; false after `patience`.
  bool wait_lines(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;
  // Waits until `count` connections logged in.
  bool wait_logins(int count, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

 private:
  void serve();
  void play(int fd);
  bool send(int fd, std::string_view bytes);

  Options options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> transcript_;
  std::chrono::milliseconds first_answer_after_{-1};
  int logins_ = 0;
  int connections_ = 0;
  std::string sent_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace korvel::test
