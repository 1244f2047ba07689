#pragma once

// Logging: every record goes through a spdlog logger named after its target
// ("korvel_core", "korvel_core::telnet", ...). Loggers made before the file
// log is installed share its sink once it is, and drop records until then.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

#include "base/error.h"

namespace korvel {

// The logger for a target; cheap after the first call per target, but hot
// paths should keep the returned pointer.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// How much one run may write to its log: a runaway loop of script output
// must not fill the disk.
inline constexpr std::uint64_t kMaxLogBytes = 100ull << 20;

// Installs the process's one file log at `path` with the given level. The
// previous run's log, a regular file at `path`, is kept as `path` + ".1"
// (replacing the one before); the new log starts empty, and past
// `max_bytes` it gets one line saying it was cut and nothing more. A second
// installation fails with "Failed to initialize file logger".
Status install_file_log(const std::filesystem::path& path, spdlog::level::level_enum level,
                        std::uint64_t max_bytes = kMaxLogBytes);

// Flushes every logger's sinks.
void flush_logs();

// The current maximum level ("off" when no log is installed).
spdlog::level::level_enum log_level();

}  // namespace korvel
