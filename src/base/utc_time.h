#pragma once

// Instants in UTC to the nanosecond (which spans the years 1677 to 2262) and
// their RFC 3339 text: the one reader and writer of the map records, the
// service's answers and the settings.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

enum class TimeSyntax {
  // RFC 3339 with any offset: "T", "t" or a space between date and time,
  // "Z", "z" or "+hh:mm"/"-hh:mm", and nothing after it.
  Strict,
  // As people and other programs write it: also "UTC" (any case) for a zero
  // offset and white space after the end.
  Relaxed,
};

// Converted to UTC. A fraction finer than nanoseconds is cut; a time outside
// the span is refused, never wrapped. The error says what stopped the reading.
[[nodiscard]] Result<UtcTime> parse_utc_time(std::string_view text, TimeSyntax syntax);

// "2025-03-01T18:04:05Z", with 3, 6 or 9 fraction digits when the time has
// a fraction of a second (as few as hold it exactly).
std::string format_utc_time(UtcTime time);

}  // namespace korvel
