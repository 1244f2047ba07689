#pragma once

// A game server on 127.0.0.1 that logs a character in the way real ones do,
// on a thread of its own: it reads one line per prompt, and what it does not
// expect at a prompt it echoes back as a bad command. Lines that arrive
// while it still detects the client are dropped, as such servers do.
//
//   Diku: "Detecting client..." (input dropped), a name prompt, a password
//   prompt with the echo turned off, "Reconnecting.", then a game prompt.
//   Mush: a welcome of whole lines without a prompt, then "connect <name>
//   <password>" on one line.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvel::test {

class LoginServer {
 public:
  enum class Kind { Diku, Mush };
  struct Options {
    Kind kind = Kind::Diku;
    std::string name = "Hero";
    std::string password = "hunter2";
    // How long the server drops input at the start (Diku).
    std::chrono::milliseconds detecting{400};
  };

  explicit LoginServer(Options options);
  ~LoginServer();
  LoginServer(const LoginServer&) = delete;
  LoginServer& operator=(const LoginServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Every line read, in order, with what the server made of it: "name
  // Hero", "password hunter2", "command look", "huh <text>".
  std::vector<std::string> transcript() const;
  // The time from the end of the welcome to the first line read.
  std::chrono::milliseconds first_answer_after() const;
  bool logged_in() const;
  // Waits until `count` lines were read; false after `patience`.
  bool wait_lines(std::size_t count, std::chrono::milliseconds patience = std::chrono::seconds(20)) const;

 private:
  void serve();
  void play(int fd);

  Options options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> transcript_;
  std::chrono::milliseconds first_answer_after_{-1};
  bool logged_in_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace korvel::test
