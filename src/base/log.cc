#include "base/log.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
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

Status install_file_log(const std::filesystem::path& path, spdlog::level::level_enum level) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.installed) return make_error("Failed to initialize file logger");
  // The log can hold what the user typed and what servers sent: readable by
  // the owner only, also when an older run left it more open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return make_error(fmt::format("Failed to create log file at {}", path.string()), error_from_errno(err));
  }
  ::close(fd);
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  try {
    file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), /*truncate=*/true);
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
