#pragma once

// The profile's on-connect text as a login: one line at a time, each when the
// server is ready to read it (the connection decides when), so that a server
// that reads a line per prompt takes the name at its name prompt and the
// password at its password prompt. While lines are left, what the user or a
// script submits waits in the runtime and goes after the last one.
//
// Threads: the connection task takes lines on the network thread
// (`take_next`); everything else runs on the runtime thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/session/action_sender.h"
#include "core/session/runtime_action.h"

namespace korvel::runtime {

class LoginSequence {
 public:
  // `redactions` empty: each line is submitted as if typed (aliases apply);
  // otherwise each is sent as it is with the secrets kept out of the echo
  // and the log.
  LoginSequence(std::string_view text, session::SharedTexts redactions);

  // Network thread: the action of the next line, none once all were taken.
  std::optional<session::RuntimeAction> take_next();
  bool all_taken() const { return next_.load() >= lines_.size(); }
  // Network thread: the connection let go of the login before its last line
  // (it failed or ended); the runtime is told by `abandoned_marker()`.
  void abandon() { abandoned_.store(true); }

  // Runtime thread.
  bool is_line(const session::SharedText& text) const;
  // One of this login's lines was handled.
  void line_handled() { ++handled_; }
  // True while submitted lines must wait: lines remain and the connection
  // still means to send them.
  bool holding() const { return handled_ < lines_.size() && !abandoned_.load(); }

  // The connection's hook: called each time the server is ready for the
  // next line; posts it and answers whether another waits. Dropped before
  // the last line, it posts the abandon marker so held lines go on.
  static std::move_only_function<bool()> hook(std::shared_ptr<LoginSequence> login, session::ActionSender sender);
  // The text of the `SubmitLine` that says a login was abandoned.
  static const session::SharedText& abandoned_marker();

 private:
  std::vector<session::SharedText> lines_;
  session::SharedTexts redactions_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> abandoned_{false};
  std::size_t handled_ = 0;
};

}  // namespace korvel::runtime
