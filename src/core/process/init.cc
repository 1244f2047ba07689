/*
 * Brings the process up in a fixed order: file log, crash handler, start-up line, background
 * clean-up, then the script engine's platform. The log comes first because the crash handler and
 * the start-up line write to it. A log failure goes into the report and does not stop the later
 * steps.
 */
#include "core/process/init.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/version.h"
#include "script/js_runtime/v8_platform.h"
#include "core/process/crash_handler.h"

namespace korvel::process {

spdlog::level::level_enum parse_log_level(std::string_view value) {
  const std::string lower = ascii_lower(value);
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  return spdlog::level::debug;
}

Status init_file_log(const config::Home& home) {
  // Changing the environment can race with getenv in another thread, so this has to run before
  // other threads start.
  if (std::getenv("KORVEL_LOG") == nullptr) ::setenv("KORVEL_LOG", "debug", 1);
  const char* value = std::getenv("KORVEL_LOG");
  // The "warn" fallback applies only if the variable is still absent after the setenv above.
  const auto level = parse_log_level(value != nullptr ? value : "warn");

  auto dir = home.dir();
  if (!dir) return make_error("Failed to get korvel home directory for logging", std::move(dir.error()));
  const auto path = *dir / "korvel.log";
  auto installed = install_file_log(path, level);
  if (!installed) {
    // install_file_log already names the path for a file it could not create.
    return installed;
  }
  return {};
}

InitReport init(const config::Home& home) {
  InitReport report;
  const auto start = std::chrono::steady_clock::now();
  if (auto st = init_file_log(home); !st) {
    std::fprintf(stderr, "Failed to initialize logging: %s\n", st.error().message().c_str());
    report.log_problem = st.error().full();
  }
  install_crash_handler();
  logger("korvel_core")->info("korvel started; version {}", kBuildIdentity);
  // Temporaries that killed saves left behind, whatever store they were
  // for: off the start's path, since the home may be large.
  if (auto dir = home.dir()) std::thread([root = *dir] { (void)remove_stale_temporaries_under(root); }).detach();
  const auto logged = std::chrono::steady_clock::now();
  script::js_runtime::ensure_v8_platform();
  // This span also covers launching the clean-up thread, but not the clean-up itself.
  report.log_and_hooks = logged - start;
  report.engine_platform = std::chrono::steady_clock::now() - logged;
  return report;
}

}  // namespace korvel::process
