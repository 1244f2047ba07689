#pragma once

// The instants of the map records (an area's creation, a copy's time), read
// as people and other programs write them.

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/utc_time.h"

namespace korvel::map {

using korvel::UtcTime;

[[nodiscard]] inline Result<UtcTime> parse_utc_time(std::string_view text) {
  return korvel::parse_utc_time(text, TimeSyntax::Relaxed);
}

using korvel::format_utc_time;

}  // namespace korvel::map
