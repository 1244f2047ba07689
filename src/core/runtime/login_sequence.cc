/*
 * Feeds a profile's on-connect text to the server line by line and learns which lines went while
 * the echo was hidden. The connection calls a `Feed` through the hook; each call posts a line,
 * asks to wait, or ends the login with a marker that lets held submissions go. The flags set at
 * the end decide what `memory()` reports, and the load and save functions carry that between
 * logins as a small JSON file.
 */
#include "core/runtime/login_sequence.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/config/profile.h"
#include "core/runtime/session_output.h"

namespace korvel::runtime {
namespace {

// A client-kept note beside profile.json, which the profile editor rewrites
// with its own keys only.
constexpr std::string_view kMemoryFile = ".login_prompts";

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = korvel::logger("korvel_core::session::runtime::login");
  return logger;
}

}  // namespace

// Lives in the connection's hook; its end before the login's end tells the
// runtime that the login will not go on.
class LoginSequence::Feed {
 public:
  Feed(std::shared_ptr<LoginSequence> login, session::ActionSender sender)
      : login_(std::move(login)), sender_(std::move(sender)) {}
  // A hook dropped midway, or after a failed post, still ends the login here. Once `step` has
  // ended it, `ended_` keeps the marker from being posted twice.
  ~Feed() {
    if (login_ && !login_->ended_.load()) end(false);
  }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // Example: two lines, with line index 1 remembered as hidden. The first call posts index 0 and
  // returns `More`; with the echo still shown the next returns `NotYet`; once it hides, index 1 is
  // posted and `More` returned; when the echo is back, the login ends as completed.
  telnet::Connection::LoginStep step(const telnet::Connection::LoginMoment& moment) {
    using Step = telnet::Connection::LoginStep;
    LoginSequence& login = *login_;
    if (login.next_ < login.lines_.size()) {
      const std::size_t n = login.next_;
      if (login.waits_for_hidden_echo_[n] && !moment.server_hides_echo) {
        if (!moment.last_chance) return Step::NotYet;
        // The server did not ask for this line as it did before: sending it
        // now could put a password where a name is read.
        log()->info("Login stopped before line {}: the server did not hide its echo for it", n + 1);
        post(session::RuntimeAction::Echo{session::share_text(fmt::format(
            "The login stopped before its line {}: the server did not ask for it as it did before.", n + 1))});
        // Set before `end`, which copies it into the login; `memory()` then comes back empty and
        // the old note is forgotten.
        gave_up_ = true;
        end(false);
        return Step::Done;
      }
      login.went_hidden_[n] = moment.server_hides_echo;
      ++login.next_;
      // `ended_` is still false on this path, so the destructor finishes the login.
      if (!post(action_of(n))) return Step::Done;
      if (login.next_ < login.lines_.size()) return Step::More;
    }
    // All lines went. Commands held meanwhile wait while the server still
    // hides its echo, so they are shown as they go.
    if (moment.server_hides_echo && !moment.last_chance) return Step::More;
    end(true);
    return Step::Done;
  }

 private:
  session::RuntimeAction action_of(std::size_t n) const {
    const LoginSequence& login = *login_;
    if (!login.redactions_ || login.redactions_->empty()) return session::RuntimeAction::SubmitLine{login.lines_[n]};
    return session::RuntimeAction::SendRedacted{login.lines_[n], login.redactions_};
  }

  // A failed post means the runtime is gone: nothing waits for the rest.
  bool post(session::RuntimeAction action) { return session::post_action(sender_, std::move(action)); }

  // The order matters: both results are stored before `ended_`, so whoever sees `holding()` turn
  // false reads final values. The marker goes last, behind every line already posted.
  void end(bool completed) {
    login_->completed_.store(completed);
    login_->gave_up_.store(gave_up_);
    login_->ended_.store(true);
    (void)post(session::RuntimeAction::SubmitLine{LoginSequence::end_marker()});
  }

  std::shared_ptr<LoginSequence> login_;
  session::ActionSender sender_;
  bool gave_up_ = false;
};

LoginSequence::LoginSequence(std::string_view text, session::SharedTexts redactions, LoginMemory memory)
    : redactions_(std::move(redactions)), memory_(std::move(memory)) {
  for_each_line(text, [&](std::string_view line) { lines_.push_back(session::share_text(std::string(line))); });
  waits_for_hidden_echo_.assign(lines_.size(), false);
  went_hidden_.assign(lines_.size(), false);
  // Positions mean nothing for a text of another length: a note for three lines is ignored once
  // the text has two. `memory_` keeps it even so, for `memory()` to return if the login is cut
  // short.
  if (memory_.lines == lines_.size()) {
    for (std::size_t n : memory_.hidden_echo) {
      if (n < lines_.size()) waits_for_hidden_echo_[n] = true;
    }
  }
}

bool LoginSequence::is_line(const session::SharedText& text) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const session::SharedText& line) { return line == text; });
}

// Giving up is tested first because it also leaves `completed_` false. A login that was cut off or
// is still running returns the earlier memory, so a dropped connection erases nothing and
// `went_hidden_` is not read while the network thread may write it. After a completed login,
// {false, true} gives two lines with index 1 hidden.
LoginMemory LoginSequence::memory() const {
  if (gave_up_.load()) return {};
  if (!completed_.load()) return memory_;
  LoginMemory now{lines_.size(), {}};
  for (std::size_t n = 0; n < went_hidden_.size(); ++n) {
    if (went_hidden_[n]) now.hidden_echo.push_back(n);
  }
  return now;
}

telnet::Connection::OnConnect LoginSequence::hook(std::shared_ptr<LoginSequence> login, session::ActionSender sender) {
  // The `unique_ptr` lets the hook be moved without ending the login: `~Feed` runs once, when the
  // last holder lets go.
  return [feed = std::make_unique<Feed>(std::move(login), std::move(sender))](
             const telnet::Connection::LoginMoment& moment) { return feed->step(moment); };
}

const session::SharedText& LoginSequence::end_marker() {
  // A function-local static is initialised once even if the network and runtime threads arrive
  // together, and every caller gets the same object.
  static const session::SharedText marker = session::share_text(std::string());
  return marker;
}

std::optional<std::filesystem::path> login_memory_path(const config::Home& home, std::string_view server,
                                                       std::string_view profile) {
  auto dir = config::profile_directory(home, server, profile);
  if (!dir) return std::nullopt;
  std::error_code ec;
  // With the `error_code` overload a failing lookup counts as no directory instead of throwing.
  if (!std::filesystem::is_directory(*dir, ec)) return std::nullopt;
  return *dir / kMemoryFile;
}

LoginMemory load_login_memory(const std::filesystem::path& path) {
  auto text = read_file_if_exists(path);
  if (!text || !*text) return {};
  auto parsed = parse_json(**text);
  if (!parsed || !parsed->is_object()) return {};
  LoginMemory memory;
  const auto lines = parsed->find("lines");
  const auto hidden = parsed->find("hidden_echo");
  if (lines == parsed->end() || !lines->is_number_unsigned() || hidden == parsed->end() || !hidden->is_array()) {
    return {};
  }
  memory.lines = lines->get<std::size_t>();
  for (const auto& n : *hidden) {
    // One bad index discards the whole note: with two lines, [0, 2] gives an empty memory, not
    // index 0 alone.
    if (!n.is_number_unsigned() || n.get<std::size_t>() >= memory.lines) return {};
    memory.hidden_echo.push_back(n.get<std::size_t>());
  }
  return memory;
}

void save_login_memory(const std::filesystem::path& path, const LoginMemory& memory) {
  // With no hidden line there is nothing to wait for, so the file is removed; loading then gives
  // an empty memory, which has the same effect.
  if (memory.hidden_echo.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  Json j = Json::object();
  j["lines"] = memory.lines;
  j["hidden_echo"] = memory.hidden_echo;
  // The file holds line positions, never their text. A failed write is only logged and does not
  // disturb the session.
  if (auto st = write_file_atomic(path, dump_json(j), 0600); !st) {
    log()->warn("Failed to remember the login's prompts: {}", st.error().full());
  }
}

}  // namespace korvel::runtime
