#pragma once

// The instants of the map records (an area's creation, a copy's time), held
// in UTC to the nanosecond (which spans the years 1677 to 2262), and their
// RFC 3339 text.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::map {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// RFC 3339 with any offset, converted to UTC. Relaxed as people and other
// programs write it: "T", "t" or a space between date and time, "Z", "z" or
// "UTC" (any case) for a zero offset, white space after the end. A fraction
// finer than nanoseconds is cut; a time outside the span is refused.
[[nodiscard]] Result<UtcTime> parse_utc_time(std::string_view text);

// "2025-03-01T18:04:05Z", with 3, 6 or 9 fraction digits when the time has
// a fraction of a second (as few as hold it exactly).
std::string format_utc_time(UtcTime time);

}  // namespace korvel::map
