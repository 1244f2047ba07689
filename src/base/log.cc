#include "base/log.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace korvel {
namespace {

struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  bool installed = false;
  spdlog::level::level_enum level = spdlog::level::off;
};

// Local time as ISO 8601 with microseconds and the UTC offset, the level,
// the target and the message:
// "2026-07-14T22:09:11.123456+02:00 info korvel_core: text".
constexpr const char* kLogPattern = "%Y-%m-%dT%H:%M:%S.%f%z %l %n: %v";

// A file sink that stops at a size: records past it are dropped, after one
// line saying so.
class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opened close-on-exec ("e"): a program korvel starts must not hold the
  // log open.
  CappedFileSink(const std::filesystem::path& path, std::uint64_t max_bytes)
      : file_(std::fopen(path.c_str(), "we")), max_bytes_(max_bytes) {
    if (file_ == nullptr) {
      throw spdlog::spdlog_ex(fmt::format("Failed opening file {} for writing", path.string()), errno);
    }
  }
  ~CappedFileSink() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  CappedFileSink(const CappedFileSink&) = delete;
  CappedFileSink& operator=(const CappedFileSink&) = delete;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (cut_) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    if (written_ + formatted.size() > max_bytes_) {
      cut_ = true;
      formatted.clear();
      const std::string text = fmt::format("The log was cut here: this run reached its limit of {} MB.",
                                           max_bytes_ / (1024 * 1024));
      spdlog::details::log_msg note(msg.time, {}, msg.logger_name, spdlog::level::warn, text);
      formatter_->format(note, formatted);
      write(formatted);
      std::fflush(file_);
      return;
    }
    write(formatted);
    written_ += formatted.size();
  }
  void flush_() override { std::fflush(file_); }

 private:
  void write(const spdlog::memory_buf_t& formatted) {
    (void)std::fwrite(formatted.data(), 1, formatted.size(), file_);
  }

  std::FILE* file_;
  std::uint64_t max_bytes_;
  std::uint64_t written_ = 0;
  bool cut_ = false;
};

// The last run's log stays beside the new one, for a run that crashed.
void keep_previous_log(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::filesystem::path previous = path;
  previous += ".1";
  (void)::rename(path.c_str(), previous.c_str());
}

LogState& state() {
  static LogState* s = new LogState();  // never destroyed: crash handlers log late
  return *s;
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
  const std::string name(target);
  if (auto existing = spdlog::get(name)) return existing;
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto made = std::make_shared<spdlog::logger>(name, s.sink);
  made->set_level(s.level);
  made->flush_on(spdlog::level::warn);
  spdlog::register_logger(made);
  return made;
}

Status install_file_log(const std::filesystem::path& path, spdlog::level::level_enum level,
                        std::uint64_t max_bytes) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.installed) return make_error("Failed to initialize file logger");
  keep_previous_log(path);
  // The log can hold what the user typed and what servers sent: readable by
  // the owner only, also when an older run left it more open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return make_error(fmt::format("Failed to create log file at {}", path.string()), error_from_errno(err));
  }
  ::close(fd);
  std::shared_ptr<CappedFileSink> file;
  try {
    file = std::make_shared<CappedFileSink>(path, max_bytes);
  } catch (const spdlog::spdlog_ex& e) {
    return make_error(fmt::format("Failed to create log file at {}", path.string()), Error(e.what()));
  }
  file->set_pattern(kLogPattern);
  s.sink->add_sink(file);
  s.installed = true;
  s.level = level;
  spdlog::apply_all([level](const std::shared_ptr<spdlog::logger>& l) { l->set_level(level); });
  return {};
}

void flush_logs() {
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  state().sink->flush();
}

spdlog::level::level_enum log_level() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return s.level;
}

}  // namespace korvel
