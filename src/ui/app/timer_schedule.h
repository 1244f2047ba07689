#pragma once

// The subscription's periodic timers as plain data over a clock the caller
// reads: the application arms one Qt timer for the next due time, tests
// move an injected clock over days in no time.

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "ui/app/message.h"
#include "ui/app/subscription.h"

namespace korvel::ui::app {

class TimerSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  // A timer the sources name anew is due one period after `now`; one they
  // no longer name (or name with another period) stops.
  void follow(const std::vector<Source>& sources, Clock::time_point now);
  // The messages of the timers due by `now`, earliest first; each is then
  // due one period after it was last due (missed periods fire once).
  [[nodiscard]] std::vector<Message> due(Clock::time_point now);
  [[nodiscard]] std::optional<Clock::time_point> next_due() const;

 private:
  struct Running {
    std::chrono::seconds period;
    Clock::time_point next;
  };
  std::map<source::TimerKind, Running> running_;
};

}  // namespace korvel::ui::app
