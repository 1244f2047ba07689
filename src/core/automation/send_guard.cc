/*
 * Keeps the recent send times of each cause in a ring and, on the send that passes a bound, drops
 * the ring and marks the cause stopped until `forget`.
 */
#include "core/automation/send_guard.h"

#include <atomic>

namespace korvel::automation {

Cause next_trigger_serial() {
  // Starts at 1 because 0 stands for no cause.
  static std::atomic<Cause> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::optional<SendGuard::Tripped> SendGuard::count(Cause cause, Clock::time_point now) {
  if (stopped_.contains(cause)) return std::nullopt;
  Recent& recent = recent_[cause];
  recent.at[recent.next] = now;
  recent.next = (recent.next + 1) % kKept;
  if (recent.size < kKept) ++recent.size;
  std::optional<Tripped> tripped;
  // Needs 51 recorded sends, the new one included: it trips when the 51st comes less than one
  // second after the first.
  if (recent.size > kBurstSends && now - recent.before(kBurstSends) < kBurstWindow) {
    tripped = Tripped{kBurstSends, kBurstWindow};
  } else if (recent.size > kSustainedSends && now - recent.before(kSustainedSends) < kSustainedWindow) {
    tripped = Tripped{kSustainedSends, kSustainedWindow};
  }
  if (tripped) {
    stopped_.insert(cause);
    recent_.erase(cause);
  }
  return tripped;
}

void SendGuard::forget(Cause cause) {
  recent_.erase(cause);
  stopped_.erase(cause);
}

}  // namespace korvel::automation
