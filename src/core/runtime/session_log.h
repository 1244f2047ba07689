#pragma once

// The session log: a plain-text transcript of what the user saw in a session,
// written from the same buffer updates the user interface receives. The open
// last line of the main pane (a prompt) is written ahead of its completion
// and rewound when it changes, so the file shows a waiting prompt without ever
// holding a line twice.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/process/crash_handler.h"
#include "core/session/buffer_update.h"
#include "core/session/log_handover.h"

namespace korvel::runtime {

class SessionLog final : private session::LogHandover::Writer {
 public:
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // `server` is the server's directory name, `character` the profile name.
  // The handover is the network side's hold on the log (a new one when
  // none is given).
  SessionLog(config::Home home, std::string server, std::string character, SteadyClock steady = {},
             WallClock wall = {}, std::shared_ptr<session::LogHandover> handover = nullptr);
  ~SessionLog() override;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Opens a new log file in <home>/<server>/logs. The open-line text is kept
  // and goes into the new file. Never empties an existing file: when the
  // timestamped name is taken, a "-2", "-3", ... suffix is added.
  [[nodiscard]] Status start_logging();

  // The logging switch of the settings. Switching on opens a new file; a
  // failure is logged and the session runs without a log until it is
  // switched off and on again.
  void set_log_enabled(bool enabled);

  // Mirrors pending updates into the file; writes it out once a second has
  // passed since the last time.
  // On a write failure (a full disk) the error is returned and the log
  // stops: the updates still go to the user interface, the lines that
  // follow are counted, not kept, and every few seconds the log tries to
  // write again. Once it can, it says in the file how many lines it lost
  // and goes on. Each stop and resumption leaves a notice for the pane.
  Status mirror(std::span<const session::BufferUpdate> updates);
  // What the log has to say about itself to the user (it stopped and why,
  // it resumed and what was lost): shown in the session's pane, never
  // written into the log.
  bool notices_waiting() const { return notices_waiting_.load(std::memory_order_relaxed); }
  std::vector<std::string> take_notices();
  // Whether a write failure has stopped the log.
  bool stopped() const { return stop_.has_value(); }
  // A flush with no updates: the lines routed since the last one need not
  // wait for the log (see `session::LogHandover`).
  void routed_lines_shown() {
    auto lock = handover_->lock();
    handover_->logged();
  }

  // Called by the runtime's clock (twice a second): writes out what the
  // buffer holds once a second has passed since the last write-out. What is
  // still buffered at a crash goes out from the crash handler.
  void flush_if_due();

  // Writes out everything, including the open line, at disconnect, switch-off
  // and the end of the runtime. Failures are logged and passed over.
  void flush_log();

  // Writes out and closes the file and forgets the switch, so the next
  // switch-on opens a new file.
  void close() {
    auto lock = handover_->lock();
    close_writer();
    enabled_ = false;
  }

  // Texts never to reach the file (the profile's password, which a server
  // may echo back): every occurrence in a written line becomes "********",
  // from now on and in every file of this session.
  void mask(std::span<const std::string> secrets);

  bool enabled() const { return enabled_; }
  const std::shared_ptr<session::LogHandover>& handover() const { return handover_; }
  bool has_writer() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

  // "%Y-%m-%d_%H-%M-%S" in local time.
  static std::string file_timestamp(std::chrono::system_clock::time_point t);
  // The raw log's name in the same directory: "{character}-{%Y-%m-%d_%H-%M-%S%.3f}.raw.log".
  static std::string raw_log_name(const std::string& character, std::chrono::system_clock::time_point t);
  // Where a connection's raw log goes: the server's "logs" directory under
  // `home`. The server and character names must each be one path component,
  // as for the session log, so a name cannot place the file elsewhere.
  [[nodiscard]] static Result<std::filesystem::path> raw_log_path(const std::filesystem::path& home,
                                                                  const std::string& server,
                                                                  const std::string& character,
                                                                  std::chrono::system_clock::time_point t);

 private:
  void take_over(std::string_view text) override;
  void write_through(std::string_view text) override;
  Status write(std::string_view bytes);
  // `text` and a line end, as two writes would put them.
  Status write_line(std::string_view text);
  // A whole line of the log, its secrets masked, counted as committed.
  Status commit_line(std::string_view text);
  // `text` with the masked secrets replaced; itself when there are none.
  std::string_view masked(std::string_view text);
  Status write_out();
  Status rewind();
  // The write-out of mirror and flush_if_due: the open line goes in
  // provisionally, then the buffer to the file.
  Status write_out_due(std::chrono::steady_clock::time_point now);
  void close_writer();
  // A write failed: the log stops (once) and leaves a notice.
  void stop(const Error& error);
  // Counts the lines of `updates` as lost while the log is stopped, keeping
  // the open line so that it goes into the file whole once it resumes.
  void drop(std::span<const session::BufferUpdate> updates);
  // Tries to write again when the last try is `kRetryPeriod` old (or at
  // once when `now_or_never`): the buffer, then the line that says what was
  // lost. True when the log writes again.
  bool try_resume(std::chrono::steady_clock::time_point now, bool now_or_never = false);
  void notice(std::string text);
  // Holds the crash flush while the buffer or the file changes, and says
  // what stands buffered when it lets go.
  class Holding;

  config::Home home_;
  std::string server_;
  std::string character_;
  SteadyClock steady_;
  WallClock wall_;

  bool enabled_ = false;
  int fd_ = -1;
  std::filesystem::path path_;
  std::string buffer_;  // the 64 KiB write buffer
  // Writes out the buffer from the crash handler.
  process::CrashFlush crash_flush_;
  int holds_ = 0;  // Holdings open; the crash flush is held while any is
  std::string open_line_;
  std::vector<std::string> secrets_;
  std::string masked_;  // the last masked text
  std::uint64_t committed_ = 0;
  bool provisional_ = false;
  std::chrono::steady_clock::time_point last_flush_{};
  std::shared_ptr<session::LogHandover> handover_;
  // The network side writes the file from the take-over on; what the
  // runtime still mirrors is dropped.
  bool handed_over_ = false;

  struct Stop {
    std::string reason;
    std::chrono::system_clock::time_point since;
    std::chrono::steady_clock::time_point last_try;
    std::uint64_t lost_lines = 0;
  };
  std::optional<Stop> stop_;
  // When a log that could not be opened for want of space is tried again.
  std::optional<std::chrono::steady_clock::time_point> reopen_at_;
  int open_errno_ = 0;  // of the last open that failed
  std::vector<std::string> notices_;  // under the handover's lock
  std::atomic<bool> notices_waiting_{false};
};

}  // namespace korvel::runtime
