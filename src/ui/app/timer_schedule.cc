/*
 * Keeps one entry per timer kind: follow() aligns the entries with the listed sources, due() turns
 * elapsed time into messages, and next_due() finds the earliest time left.
 */
#include "ui/app/timer_schedule.h"

#include <algorithm>

namespace korvel::ui::app {

void TimerSchedule::follow(const std::vector<Source>& sources, Clock::time_point now) {
  std::map<source::TimerKind, std::chrono::seconds> wanted;
  for (const Source& s : sources) {
    if (const auto* timer = std::get_if<source::Timer>(&s)) wanted.emplace(timer->kind, timer->period);
  }
  std::erase_if(running_, [&](const auto& entry) {
    const auto it = wanted.find(entry.first);
    return it == wanted.end() || it->second != entry.second.period;
  });
  for (const auto& [kind, period] : wanted) {
    // A zero period stays out, or the loop in due() would not end.
    if (period.count() > 0) running_.try_emplace(kind, Running{period, now + period});
  }
}

std::vector<Message> TimerSchedule::due(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, source::TimerKind>> fired;
  for (auto& [kind, timer] : running_) {
    if (timer.next > now) continue;
    // Sorting uses this old due time: due at 90 s with a 90 s period and asked at 300 s, the timer
    // fires once and moves to 360 s.
    fired.emplace_back(timer.next, kind);
    while (timer.next <= now) timer.next += timer.period;
  }
  std::ranges::sort(fired);
  std::vector<Message> out;
  out.reserve(fired.size());
  for (const auto& [when, kind] : fired) out.push_back(timer_message(kind));
  return out;
}

std::optional<TimerSchedule::Clock::time_point> TimerSchedule::next_due() const {
  std::optional<Clock::time_point> next;
  for (const auto& [kind, timer] : running_) {
    if (!next || timer.next < *next) next = timer.next;
  }
  return next;
}

}  // namespace korvel::ui::app
