#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>

#include "base/error.h"
#include "core/config/home.h"

namespace korvel::process {

// Start-up of the core, once, on the main thread before any other thread
// exists and after the flags were read: the file log, the crash hook, the
// start-up line and the JavaScript engine's platform. Never fails: a log that
// cannot be set up is reported on standard error and start-up goes on.
// What start-up reports back: a file log that could not be set up (for the
// user to see), and how long the two parts took (for the start-up figures).
struct InitReport {
  std::optional<std::string> log_problem;
  std::chrono::nanoseconds log_and_hooks{0};
  std::chrono::nanoseconds engine_platform{0};
};
InitReport init(const config::Home& home);

// The file log of init: reads KORVEL_LOG (setting it to "debug" when absent)
// and recreates korvel.log in the home directory.
Status init_file_log(const config::Home& home);

// KORVEL_LOG's value as a level: trace, debug, info, warn or error in any
// case; anything else is debug.
spdlog::level::level_enum parse_log_level(std::string_view value);

}  // namespace korvel::process
