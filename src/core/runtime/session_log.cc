/*
 * Writes a session's output to a log file, line by line, through a buffer that mirror fills and
 * write_out empties. An unfinished line gathers in open_line_; a periodic flush may put it in the
 * file provisionally, and rewind cuts the file back to committed_ before the final line is
 * written. A failed write sets stop_, after which lines are counted as lost until try_resume gets
 * through and notes the gap. Once take_over has run, mirror and the flushes leave the file alone
 * and write_through adds the text. Secrets are masked before text enters the buffer.
 */
#include "core/runtime/session_log.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"

namespace korvel::runtime {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// The same width for each secret, so the log does not show how long it was.
constexpr std::string_view kMask = "********";
// How long written lines may wait in the buffer: what a crash can lose.
constexpr auto kFlushPeriod = std::chrono::seconds(1);
// Bounds the search for a free name when several logs open in one second.
constexpr int kMaxNameSuffix = 1000;
// How often a stopped log tries to write again: a write that fails costs
// little, but each try on a full disk is one more failing system call.
constexpr auto kRetryPeriod = std::chrono::seconds(2);

std::string clock_time(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string lines_word(std::uint64_t n) { return n == 1 ? "1 line" : fmt::format("{} lines", n); }

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

// Brackets each change to fd_ or buffer_. The crash flush is given a raw descriptor, pointer and
// size, which an append, an erase or a close can make stale, so it is held during the change and
// gets the current values when the outermost hold ends.
class SessionLog::Holding {
 public:
  // Nested holds (a batch of lines held whole, each line's write inside it)
  // let go once, when the outermost ends.
  explicit Holding(SessionLog& log) : log_(log) {
    if (log_.holds_++ == 0) log_.crash_flush_.hold();
  }
  ~Holding() {
    if (--log_.holds_ == 0) log_.crash_flush_.release(log_.fd_, log_.buffer_.data(), log_.buffer_.size());
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  SessionLog& log_;
};

// Empty clock functions fall back to the real clocks, and a null handover to one of its own.
// Attaching comes last, when the members are set.
SessionLog::SessionLog(config::Home home, std::string server, std::string character, SteadyClock steady, WallClock wall,
                       std::shared_ptr<session::LogHandover> handover)
    : home_(std::move(home)),
      server_(std::move(server)),
      character_(std::move(character)),
      steady_(steady ? std::move(steady) : SteadyClock([] { return std::chrono::steady_clock::now(); })),
      wall_(wall ? std::move(wall) : WallClock([] { return std::chrono::system_clock::now(); })),
      handover_(handover ? std::move(handover) : std::make_shared<session::LogHandover>()) {
  handover_->attach(this);
}

// Detached under the lock and before the file closes, so the handover no longer points at this log
// while it shuts down.
SessionLog::~SessionLog() {
  auto lock = handover_->lock();
  handover_->detach(this);
  close_writer();
}

// An open line that is not in the file yet goes first, without a newline, so that the text
// continues it; a provisional one already stands there. The flag is set even with no file open,
// which keeps start_logging from opening one later.
void SessionLog::take_over(std::string_view text) {
  handed_over_ = true;
  if (fd_ < 0) return;
  if (!stop_ && !provisional_ && !open_line_.empty()) {
    if (auto st = write(masked(open_line_)); !st) log()->warn("Failed to hand the session log over: {}", st.error().full());
  }
  write_through(text);
}

// Writes out at once instead of waiting for the periodic flush. While stopped, the loss is counted
// by newlines, so "a\nb" adds one line.
void SessionLog::write_through(std::string_view text) {
  if (fd_ < 0) return;
  if (stop_ && !try_resume(steady_())) {
    stop_->lost_lines += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return;
  }
  Status st = write(masked(text));
  if (st) st = write_out();
  if (!st) stop(st.error());
}

// tm_year counts from 1900 and tm_mon from 0, hence the two additions. Fixed-width fields from
// year down to second let one character's files sort by local time.
std::string SessionLog::file_timestamp(std::chrono::system_clock::time_point t) {
  const std::tm tm = local_tm(t);
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The remainder is the part below a second: 5042 ms since the epoch gives ".042".
std::string SessionLog::raw_log_name(const std::string& character, std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return fmt::format("{}-{}.{:03}.raw.log", character, file_timestamp(t), ms);
}

Result<std::filesystem::path> SessionLog::raw_log_path(const std::filesystem::path& home, const std::string& server,
                                                       const std::string& character,
                                                       std::chrono::system_clock::time_point t) {
  // Both names become parts of the path, so each is checked before anything is joined.
  if (auto st = check_path_component(server); !st) return std::unexpected(std::move(st.error()));
  if (auto st = check_path_component(character); !st) return std::unexpected(std::move(st.error()));
  return home / server / "logs" / raw_log_name(character, t);
}

Status SessionLog::start_logging() {
  auto lock = handover_->lock();
  if (handed_over_) return {};
  auto root = home_.dir();
  if (!root) return std::unexpected(std::move(root.error()));
  if (auto st = check_path_component(server_); !st) return st;
  if (auto st = check_path_component(character_); !st) return st;

  const auto dir = *root / server_ / "logs";
  const std::string stem = fmt::format("{}-{}", character_, file_timestamp(wall_()));
  std::filesystem::path chosen;
  int fd = -1;
  // O_EXCL makes the open fail with EEXIST when the name is taken, so an existing log is not
  // reopened. The names tried are stem.log, stem-2.log and so on up to stem-1000.log; another
  // error ends the search at once.
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    chosen = dir / (n == 1 ? stem + ".log" : fmt::format("{}-{}.log", stem, n));
    // Owner-only: the log holds what the server echoed, passwords included.
    fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    open_errno_ = errno;
    return make_error(fmt::format("Failed to open session log at {}", display_path(chosen)),
                      error_from_errno(open_errno_));
  }
  // The old log is closed only now that the new file is open, so a failed open leaves it in use.
  // It must also happen before fd_ changes, because closing writes the remaining buffer to the old
  // file.
  close_writer();
  Holding holding(*this);
  fd_ = fd;
  path_ = chosen;
  stop_.reset();
  buffer_.reserve(kBufferSize);
  last_flush_ = steady_();
  committed_ = 0;
  provisional_ = false;
  return {};
}

// Setting the current value again does nothing. start_logging and flush_log take the handover's
// lock again under this one, so that lock must allow the same thread to re-enter.
void SessionLog::set_log_enabled(bool enabled) {
  auto lock = handover_->lock();
  if (enabled == enabled_) return;
  enabled_ = enabled;
  reopen_at_.reset();
  if (!enabled) {
    // close_writer writes only the buffer; the open line would be lost without this flush.
    flush_log();
    close_writer();
    return;
  }
  if (auto st = start_logging(); !st) {
    log()->warn("Failed to start session logging: {}", st.error().full());
    // A full disk passes: the log is opened once there is room. Other
    // failures (no logs folder, no permission) wait for the switch.
    if (open_errno_ == ENOSPC || open_errno_ == EDQUOT) {
      notice(fmt::format("Failed to start session logging: {}. Logging starts once it can write.", st.error().full()));
      reopen_at_ = steady_() + kRetryPeriod;
    }
  }
}

// The text is stored before the flag is raised. The flag can be read without the lock, and the
// list itself is taken under it.
void SessionLog::notice(std::string text) {
  notices_.push_back(std::move(text));
  notices_waiting_.store(true, std::memory_order_relaxed);
}

std::vector<std::string> SessionLog::take_notices() {
  auto lock = handover_->lock();
  notices_waiting_.store(false, std::memory_order_relaxed);
  return std::exchange(notices_, {});
}

// A second failure while stopped keeps the first reason and start time, so an outage is announced
// once. The buffer is left as it is for try_resume, and setting last_try makes the first retry
// wait its full period.
void SessionLog::stop(const Error& error) {
  if (stop_) return;
  const auto now = steady_();
  stop_ = Stop{.reason = error.full(), .since = wall_(), .last_try = now};
  log()->warn("Session log stopped after a write failure: {}", stop_->reason);
  notice(fmt::format("Session log stopped: {}. Lines are not logged until it can write again.", stop_->reason));
}

// Needs stop_ to be set. Open text is still gathered, so a line that begins during the stop and
// ends after it is logged whole: "HP: " dropped here and "10" mirrored later give "HP: 10". A line
// counts as lost only at its end.
void SessionLog::drop(std::span<const session::BufferUpdate> updates) {
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const session::BufferUpdate& u = updates[i];
    switch (u.kind) {
      case session::BufferUpdate::Append:
        if (u.line) open_line_ += u.line->text;
        break;
      case session::BufferUpdate::EndLine:
        ++stop_->lost_lines;
        open_line_.clear();
        break;
      case session::BufferUpdate::AppendTo:
        ++stop_->lost_lines;
        break;
      case session::BufferUpdate::RetractOpenLine:
        open_line_.clear();
        break;
      default:
        break;
    }
  }
}

// Tries to get a stopped log going and returns whether it can be written. With a stop at 10 s, a
// call at 11 s returns false without trying and one at 12 s tries; now_or_never skips that wait
// for a final flush or close. A failure at any step leaves stop_ set.
bool SessionLog::try_resume(std::chrono::steady_clock::time_point now, bool now_or_never) {
  if (!stop_) return true;
  if (!now_or_never && now - stop_->last_try < kRetryPeriod) return false;
  stop_->last_try = now;
  Holding holding(*this);
  // What stood buffered at the stop goes first: it came before the loss.
  if (!write_out()) return false;
  // Half a line may stand at the end of the file; the note below would be glued to it.
  if (provisional_ && !rewind()) return false;
  if (stop_->lost_lines > 0) {
    const auto wall_now = wall_();
    const std::string said = fmt::format("[{} not logged from {} to {}: {}]", lines_word(stop_->lost_lines),
                                         clock_time(stop_->since), clock_time(wall_now), stop_->reason);
    if (!commit_line(said)) return false;
    // In the buffer now: a failing write-out keeps it there for the next
    // try, which counts only what is lost after it.
    const std::uint64_t lost = std::exchange(stop_->lost_lines, 0);
    // The note in the buffer covers the time up to now, so a later note has to start here.
    stop_->since = wall_now;
    if (!write_out()) return false;
    const std::string were = lost == 1 ? "1 line was" : fmt::format("{} lines were", lost);
    log()->info("Session log resumed; {} not logged", were);
    notice(fmt::format("Session log resumed: {} not logged.", were));
  } else {
    log()->info("Session log resumed");
    notice("Session log resumed.");
  }
  stop_.reset();
  last_flush_ = now;
  return true;
}

// Takes effect from the next write: text already buffered or in the file stays as it is, while an
// open line not yet written is masked when it goes out.
void SessionLog::mask(std::span<const std::string> secrets) {
  auto lock = handover_->lock();
  for (const auto& secret : secrets) {
    if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) continue;
    secrets_.push_back(secret);
  }
  // Longer first, so a secret inside another one cannot leave the rest.
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

// The result views either the argument or masked_, so it holds only until the next call or until
// the argument goes away.
std::string_view SessionLog::masked(std::string_view text) {
  if (secrets_.empty()) return text;
  bool any = false;
  for (const auto& secret : secrets_) any = any || text.find(secret) != std::string_view::npos;
  if (!any) return text;
  masked_.assign(text);
  for (const auto& secret : secrets_) {
    // Continues behind the inserted mask; a secret such as "*" would otherwise be found in it
    // again without end.
    for (std::size_t at = masked_.find(secret); at != std::string::npos;
         at = masked_.find(secret, at + kMask.size())) {
      masked_.replace(at, secret.size(), kMask);
    }
  }
  return masked_;
}

// Does not move committed_; the caller decides whether the bytes are final. With 65000 bytes
// buffered, 600 more would pass 65536, so the buffer is written out first and then holds just the
// 600.
Status SessionLog::write(std::string_view bytes) {
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto st = write_out(); !st) return st;
  }
  {
    Holding holding(*this);
    buffer_.append(bytes);
  }
  if (bytes.size() >= kBufferSize) return write_out();
  return {};
}

// The newline counts towards the limit: a text of 65535 bytes fills an empty buffer exactly and is
// written out at once.
Status SessionLog::write_line(std::string_view text) {
  if (buffer_.size() + text.size() + 1 > kBufferSize) {
    if (auto st = write_out(); !st) return st;
  }
  {
    Holding holding(*this);
    buffer_.append(text);
    buffer_.push_back('\n');
  }
  if (text.size() + 1 >= kBufferSize) return write_out();
  return {};
}

// Counts the masked bytes, because rewind uses committed_ as a file offset: a line "hunter2" with
// that secret held adds 8 + 1 = 9, not 8.
Status SessionLog::commit_line(std::string_view text) {
  const std::string_view line = masked(text);
  if (auto st = write_line(line); !st) return st;
  committed_ += line.size() + 1;
  return {};
}

// A write may take only part of the data, so it loops until nothing is left and repeats a call
// that a signal interrupted. If 40 of 100 bytes went out before an error, the buffer keeps the
// other 60 and the next call goes on from there.
Status SessionLog::write_out() {
  Holding holding(*this);
  std::string_view data = buffer_;
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before the calls below can change errno.
      const int err = errno;
      // Keep what was not written so a retry does not lose it.
      buffer_.erase(0, buffer_.size() - data.size());
      return std::unexpected(error_from_errno(err));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  buffer_.clear();
  return {};
}

// Cuts a provisional line off the file: with 120 committed bytes and "HP:" behind them, 123
// becomes 120. The buffer goes out first because committed_ also counts lines still in it, and
// ftruncate would fill a shorter file with zeros. The seek is needed because truncating does not
// move the write position, and the next write would leave a gap.
Status SessionLog::rewind() {
  if (auto st = write_out(); !st) return st;
  if (::ftruncate(fd_, static_cast<off_t>(committed_)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(committed_), SEEK_SET) < 0) {
    return std::unexpected(error_from_errno(errno));
  }
  provisional_ = false;
  return {};
}

Status SessionLog::mirror(std::span<const session::BufferUpdate> updates) {
  auto lock = handover_->lock();
  // The lines routed so far are in these updates: the network side need
  // not keep them.
  handover_->logged();
  // Text gathered while nothing is logged must not turn up in a log opened later.
  if (fd_ < 0 || handed_over_) {
    open_line_.clear();
    return {};
  }
  const auto now = steady_();
  // While stopped, the batch is counted as lost and the call still succeeds; an error is returned
  // only for the batch in which writing fails.
  if (stop_ && !try_resume(now)) {
    drop(updates);
    return {};
  }
  std::size_t i = 0;
  auto fail = [&](Error e) -> Status {
    // A log that cannot be written must not hold the output back: it stops,
    // and what it could not take from here on is counted as lost.
    stop(e);
    drop(updates.subspan(std::min(i, updates.size())));
    return std::unexpected(std::move(e));
  };
  // One hold for the batch, not one a line.
  Holding holding(*this);
  for (; i < updates.size(); ++i) {
    const session::BufferUpdate& u = updates[i];
    switch (u.kind) {
      case session::BufferUpdate::Append:
        if (!u.line) break;
        // Most lines come whole, ended by the next update: written from the
        // line itself, without gathering them first.
        if (open_line_.empty() && !provisional_ && i + 1 < updates.size() &&
            updates[i + 1].kind == session::BufferUpdate::EndLine) {
          // i moves past the EndLine only after success, so a failure hands both updates to drop,
          // which counts them as one line.
          if (auto st = commit_line(u.line->text); !st) return fail(st.error());
          ++i;
          break;
        }
        open_line_ += u.line->text;
        break;
      case session::BufferUpdate::EndLine:
        // The file may hold only the beginning of this line, so that is removed and the whole line
        // written in its place.
        if (provisional_) {
          if (auto st = rewind(); !st) return fail(st.error());
        }
        if (auto st = commit_line(open_line_); !st) return fail(st.error());
        open_line_.clear();
        break;
      // Logged as a line of its own. open_line_ is kept, so an open line that the rewind took off
      // the file is written again by a later flush or at its end.
      case session::BufferUpdate::AppendTo: {
        if (provisional_) {
          if (auto st = rewind(); !st) return fail(st.error());
        }
        if (auto st = commit_line(u.line ? std::string_view(u.line->text) : std::string_view()); !st) {
          return fail(st.error());
        }
        break;
      }
      case session::BufferUpdate::RetractOpenLine:
        // A retracted line may already be in the file and has to come off there too.
        if (provisional_) {
          if (auto st = rewind(); !st) return fail(st.error());
        }
        open_line_.clear();
        break;
      default:
        break;
    }
  }
  if (now - last_flush_ >= kFlushPeriod) {
    if (auto st = write_out_due(now); !st) return fail(st.error());
  }
  return {};
}

// Puts the open line in the file without counting it in committed_, which is what lets rewind
// remove it. Once provisional, further growth waits for the end of the line: with "HP: " written,
// a later "10" appears only when the line ends. last_flush_ moves only on success.
Status SessionLog::write_out_due(std::chrono::steady_clock::time_point now) {
  if (!provisional_ && !open_line_.empty()) {
    if (auto st = write(masked(open_line_)); !st) return st;
    provisional_ = true;
  }
  if (auto st = write_out(); !st) return st;
  last_flush_ = now;
  return {};
}

// Does the timed work when no output arrives: opens a log that had no room, retries a stopped one,
// or writes out what has waited for a second.
void SessionLog::flush_if_due() {
  auto lock = handover_->lock();
  if (fd_ < 0 && enabled_ && reopen_at_ && !handed_over_ && steady_() >= *reopen_at_) {
    if (start_logging()) {
      reopen_at_.reset();
      log()->info("Session log started once there was room");
      notice("Session log started.");
    } else {
      reopen_at_ = steady_() + kRetryPeriod;
    }
  }
  if (fd_ < 0 || handed_over_) return;
  const auto now = steady_();
  if (stop_) {
    (void)try_resume(now);
    return;
  }
  if (now - last_flush_ < kFlushPeriod) return;
  if (auto st = write_out_due(now); !st) stop(st.error());
}

// Makes the open line final as it stands, without a newline. Text that follows continues on the
// same line of the file, and a later retraction no longer removes this part.
void SessionLog::flush_log() {
  auto lock = handover_->lock();
  if (fd_ < 0 || handed_over_) return;
  if (stop_ && !try_resume(steady_(), true)) return;
  if (provisional_) {
    if (auto st = rewind(); !st) log()->warn("Failed to rewind the provisional log line: {}", st.error().full());
    provisional_ = false;
  }
  if (!open_line_.empty()) {
    const std::string_view line = masked(open_line_);
    if (auto st = write(line); !st) {
      log()->warn("Failed to write the open line to the session log: {}", st.error().full());
    } else {
      // Now final, so a later rewind must not cut below it.
      committed_ += line.size();
    }
    open_line_.clear();
  }
  if (auto st = write_out(); !st) log()->warn("Failed to flush session log: {}", st.error().full());
  last_flush_ = steady_();
}

// Ignores the retry wait, since a stopped log gets its last chance here. The open line is not
// written; flush_log has to run first for that.
void SessionLog::close_writer() {
  if (fd_ < 0) return;
  if (stop_) {
    if (!try_resume(steady_(), true)) {
      log()->warn("Session log closed while stopped: {} and what stood buffered were not logged",
                  lines_word(stop_->lost_lines));
    }
  } else if (auto st = write_out(); !st) {
    log()->warn("Failed to flush session log: {}", st.error().full());
  }
  // Covers the close and the resets, so the crash flush next sees -1 and an empty buffer, not a
  // closed descriptor whose number may be in use again.
  Holding holding(*this);
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  stop_.reset();
}

}  // namespace korvel::runtime
