#pragma once

// The profile's on-connect text as a login: one line at a time, each when the
// server is ready to read it (the connection decides when), so that a server
// that reads a line per prompt takes the name at its name prompt and the
// password at its password prompt. While the login runs, what the user or a
// script submits waits in the runtime and goes after it: after the last line
// and, when the server hid its echo for that line, once the echo is back, so
// the waiting commands show as they are sent.
//
// A line the server hid its echo for (a password) is remembered for the
// profile; on later logins that line waits for the echo to be hidden again,
// so it never answers an earlier prompt. When the echo does not hide within
// the connection's limit, the login stops there rather than send the line
// anyway, and the memory is forgotten.
//
// Threads: the connection's hook (`hook`) runs on the network thread;
// everything else runs on the runtime thread.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/home.h"
#include "core/session/action_sender.h"
#include "core/session/runtime_action.h"
#include "core/telnet/connection.h"

namespace korvel::runtime {

// Which lines of a profile's login went after the server hid its echo, for
// a login of that many lines.
struct LoginMemory {
  std::size_t lines = 0;
  std::vector<std::size_t> hidden_echo;

  friend bool operator==(const LoginMemory&, const LoginMemory&) = default;
};

// The memory's file in the profile's directory: nothing when the profile
// has no directory or no such file, or the file does not read as one.
std::optional<std::filesystem::path> login_memory_path(const config::Home& home, std::string_view server,
                                                       std::string_view profile);
LoginMemory load_login_memory(const std::filesystem::path& path);
void save_login_memory(const std::filesystem::path& path, const LoginMemory& memory);

class LoginSequence {
 public:
  // `redactions` empty: each line is submitted as if typed (aliases apply);
  // otherwise each is sent as it is with the secrets kept out of the echo
  // and the log. `memory` applies only when it is of as many lines.
  LoginSequence(std::string_view text, session::SharedTexts redactions, LoginMemory memory = {});

  // Runtime thread.
  bool is_line(const session::SharedText& text) const;
  // One of the login's lines was handled, the server hiding its echo then
  // or not.
  void line_handled(bool server_hides_echo) {
    ++handled_;
    last_went_hidden_ = server_hides_echo;
  }
  // Whether a line typed now answers a prompt the login leaves to the user:
  // the server hides its echo (a password prompt) after the login's last
  // line went while the echo was shown. A line typed after the login's own
  // password waits instead, to be shown once the echo is back.
  bool leaves_hidden_prompt_to_user(bool server_hides_echo) const {
    return server_hides_echo && handled_ >= lines_.size() && !last_went_hidden_;
  }
  // True while submitted lines must wait: the login has not ended.
  bool holding() const { return !ended_.load(); }
  // How it ended, once `holding` is false.
  bool completed() const { return completed_.load(); }
  // What to remember for the next login of the profile, once it completed.
  LoginMemory memory() const;
  // Whether the memory it started with no longer holds.
  bool memory_changed() const { return memory() != memory_; }

  // The connection's hook: called at each moment the server seems ready;
  // posts the next line, and the end marker once the login is over. Dropped
  // before that, it posts the marker so held lines go on.
  static telnet::Connection::OnConnect hook(std::shared_ptr<LoginSequence> login, session::ActionSender sender);
  // The text of the `SubmitLine` that says the login is over (done, given
  // up or abandoned).
  static const session::SharedText& end_marker();

 private:
  class Feed;
  friend class Feed;

  std::vector<session::SharedText> lines_;
  session::SharedTexts redactions_;
  LoginMemory memory_;
  std::vector<bool> waits_for_hidden_echo_;
  // Network thread until `ended_`, then read by the runtime thread (the
  // end marker's post orders the two).
  std::size_t next_ = 0;
  std::vector<bool> went_hidden_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> completed_{false};
  std::atomic<bool> gave_up_{false};
  // Runtime thread.
  std::size_t handled_ = 0;
  bool last_went_hidden_ = false;
};

}  // namespace korvel::runtime
