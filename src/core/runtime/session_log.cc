#include "core/runtime/session_log.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"

namespace korvel::runtime {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kMask = "********";
// How long written lines may wait in the buffer: what a crash can lose.
constexpr auto kFlushPeriod = std::chrono::seconds(1);
// Bounds the search for a free name when several logs open in one second.
constexpr int kMaxNameSuffix = 1000;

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

SessionLog::~SessionLog() {
  auto lock = handover_->lock();
  handover_->detach(this);
  close_writer();
}

void SessionLog::take_over(std::string_view text) {
  handed_over_ = true;
  if (fd_ < 0) return;
  if (!provisional_ && !open_line_.empty()) {
    if (auto st = write(masked(open_line_)); !st) log()->warn("Failed to hand the session log over: {}", st.error().full());
  }
  write_through(text);
}

void SessionLog::write_through(std::string_view text) {
  if (fd_ < 0) return;
  Status st = write(masked(text));
  if (st) st = write_out();
  if (!st) {
    log()->warn("Session log disabled after a write failure: {}", st.error().full());
    close_writer();
  }
}

std::string SessionLog::file_timestamp(std::chrono::system_clock::time_point t) {
  const std::tm tm = local_tm(t);
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string SessionLog::raw_log_name(const std::string& character, std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  return fmt::format("{}-{}.{:03}.raw.log", character, file_timestamp(t), ms);
}

Result<std::filesystem::path> SessionLog::raw_log_path(const std::filesystem::path& home, const std::string& server,
                                                       const std::string& character,
                                                       std::chrono::system_clock::time_point t) {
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
  for (int n = 1; n <= kMaxNameSuffix; ++n) {
    chosen = dir / (n == 1 ? stem + ".log" : fmt::format("{}-{}.log", stem, n));
    // Owner-only: the log holds what the server echoed, passwords included.
    fd = ::open(chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    return make_error(fmt::format("Failed to open session log at {}", display_path(chosen)),
                      error_from_errno(errno));
  }
  close_writer();
  Holding holding(*this);
  fd_ = fd;
  path_ = chosen;
  buffer_.reserve(kBufferSize);
  last_flush_ = steady_();
  committed_ = 0;
  provisional_ = false;
  return {};
}

void SessionLog::set_log_enabled(bool enabled) {
  auto lock = handover_->lock();
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled) {
    flush_log();
    close_writer();
    return;
  }
  if (auto st = start_logging(); !st) log()->warn("Failed to start session logging: {}", st.error().full());
}

void SessionLog::mask(std::span<const std::string> secrets) {
  auto lock = handover_->lock();
  for (const auto& secret : secrets) {
    if (secret.empty() || std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) continue;
    secrets_.push_back(secret);
  }
  // Longer first, so a secret inside another one cannot leave the rest.
  std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

std::string_view SessionLog::masked(std::string_view text) {
  if (secrets_.empty()) return text;
  bool any = false;
  for (const auto& secret : secrets_) any = any || text.find(secret) != std::string_view::npos;
  if (!any) return text;
  masked_.assign(text);
  for (const auto& secret : secrets_) {
    for (std::size_t at = masked_.find(secret); at != std::string::npos;
         at = masked_.find(secret, at + kMask.size())) {
      masked_.replace(at, secret.size(), kMask);
    }
  }
  return masked_;
}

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

Status SessionLog::commit_line(std::string_view text) {
  const std::string_view line = masked(text);
  if (auto st = write_line(line); !st) return st;
  committed_ += line.size() + 1;
  return {};
}

Status SessionLog::write_out() {
  Holding holding(*this);
  std::string_view data = buffer_;
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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
  if (fd_ < 0 || handed_over_) {
    open_line_.clear();
    return {};
  }
  auto fail = [&](Error e) -> Status {
    // A log that cannot be written must not hold the output back: give it up
    // with one warning and let the updates through.
    log()->warn("Session log disabled after a write failure: {}", e.full());
    close_writer();
    return std::unexpected(std::move(e));
  };
  // One hold for the batch, not one a line.
  Holding holding(*this);
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const session::BufferUpdate& u = updates[i];
    switch (u.kind) {
      case session::BufferUpdate::Append:
        if (!u.line) break;
        // Most lines come whole, ended by the next update: written from the
        // line itself, without gathering them first.
        if (open_line_.empty() && !provisional_ && i + 1 < updates.size() &&
            updates[i + 1].kind == session::BufferUpdate::EndLine) {
          if (auto st = commit_line(u.line->text); !st) return fail(st.error());
          ++i;
          break;
        }
        open_line_ += u.line->text;
        break;
      case session::BufferUpdate::EndLine:
        if (provisional_) {
          if (auto st = rewind(); !st) return fail(st.error());
        }
        if (auto st = commit_line(open_line_); !st) return fail(st.error());
        open_line_.clear();
        break;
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
        if (provisional_) {
          if (auto st = rewind(); !st) return fail(st.error());
        }
        open_line_.clear();
        break;
      default:
        break;
    }
  }
  const auto now = steady_();
  if (now - last_flush_ >= kFlushPeriod) {
    if (auto st = write_out_due(now); !st) return fail(st.error());
  }
  return {};
}

Status SessionLog::write_out_due(std::chrono::steady_clock::time_point now) {
  if (!provisional_ && !open_line_.empty()) {
    if (auto st = write(masked(open_line_)); !st) return st;
    provisional_ = true;
  }
  if (auto st = write_out(); !st) return st;
  last_flush_ = now;
  return {};
}

void SessionLog::flush_if_due() {
  auto lock = handover_->lock();
  if (fd_ < 0 || handed_over_) return;
  const auto now = steady_();
  if (now - last_flush_ < kFlushPeriod) return;
  if (auto st = write_out_due(now); !st) {
    log()->warn("Session log disabled after a write failure: {}", st.error().full());
    close_writer();
  }
}

void SessionLog::flush_log() {
  auto lock = handover_->lock();
  if (fd_ < 0 || handed_over_) return;
  if (provisional_) {
    if (auto st = rewind(); !st) log()->warn("Failed to rewind the provisional log line: {}", st.error().full());
    provisional_ = false;
  }
  if (!open_line_.empty()) {
    const std::string_view line = masked(open_line_);
    if (auto st = write(line); !st) {
      log()->warn("Failed to write the open line to the session log: {}", st.error().full());
    } else {
      committed_ += line.size();
    }
    open_line_.clear();
  }
  if (auto st = write_out(); !st) log()->warn("Failed to flush session log: {}", st.error().full());
  last_flush_ = steady_();
}

void SessionLog::close_writer() {
  if (fd_ < 0) return;
  if (auto st = write_out(); !st) log()->warn("Failed to flush session log: {}", st.error().full());
  Holding holding(*this);
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

}  // namespace korvel::runtime
