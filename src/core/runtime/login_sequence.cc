#include "core/runtime/login_sequence.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/runtime/session_output.h"

namespace korvel::runtime {
namespace {

// Lives in the connection's hook; its end before the last line was taken
// tells the runtime that the login will not go on.
class LoginFeed {
 public:
  LoginFeed(std::shared_ptr<LoginSequence> login, session::ActionSender sender)
      : login_(std::move(login)), sender_(std::move(sender)) {}
  ~LoginFeed() {
    if (!login_ || login_->all_taken()) return;
    login_->abandon();
    (void)session::post_action(sender_, session::RuntimeAction::SubmitLine{LoginSequence::abandoned_marker()});
  }
  LoginFeed(const LoginFeed&) = delete;
  LoginFeed& operator=(const LoginFeed&) = delete;

  bool feed() {
    if (auto action = login_->take_next()) {
      // A failed post means the runtime is gone: nothing waits for the rest.
      if (!session::post_action(sender_, std::move(*action))) return false;
    }
    return !login_->all_taken();
  }

 private:
  std::shared_ptr<LoginSequence> login_;
  session::ActionSender sender_;
};

}  // namespace

LoginSequence::LoginSequence(std::string_view text, session::SharedTexts redactions)
    : redactions_(std::move(redactions)) {
  for_each_line(text, [&](std::string_view line) { lines_.push_back(session::share_text(std::string(line))); });
}

std::optional<session::RuntimeAction> LoginSequence::take_next() {
  const std::size_t n = next_.fetch_add(1);
  if (n >= lines_.size()) {
    next_.store(lines_.size());
    return std::nullopt;
  }
  if (!redactions_ || redactions_->empty()) return session::RuntimeAction::SubmitLine{lines_[n]};
  return session::RuntimeAction::SendRedacted{lines_[n], redactions_};
}

bool LoginSequence::is_line(const session::SharedText& text) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const session::SharedText& line) { return line == text; });
}

std::move_only_function<bool()> LoginSequence::hook(std::shared_ptr<LoginSequence> login,
                                                    session::ActionSender sender) {
  return [feed = std::make_unique<LoginFeed>(std::move(login), std::move(sender))] { return feed->feed(); };
}

const session::SharedText& LoginSequence::abandoned_marker() {
  static const session::SharedText marker = session::share_text(std::string());
  return marker;
}

}  // namespace korvel::runtime
