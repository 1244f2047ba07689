#pragma once

// Counts the commands each trigger causes, however they come about (its text
// sent as it is, a template, the aliases those commands meet, a script's
// sends), against a burst bound and a sustained one. A trigger that answers
// the echo of what it sent passes one of them within seconds, at any pace a
// game echoes; no player's trigger reaches either, and a game may ban an
// account for the flood.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/automation/automation_registry.h"

namespace korvel::automation {

// A firing's identity, carried by what it queues: the trigger's serial, or
// 0 for what nothing caused (typed commands, a script's own sends).
using Cause = std::uint64_t;

// Scripts' triggers the guard stopped, by creator and name: a reload makes
// them anew, and they stay stopped until switched on. (The user's own keep
// the stop in their file.)
using StoppedTriggers = ByCreator<bool>;
using SharedStoppedTriggers = std::shared_ptr<StoppedTriggers>;

inline constexpr std::uint32_t kBurstSends = 50;
inline constexpr std::chrono::seconds kBurstWindow{1};
inline constexpr std::uint32_t kSustainedSends = 100;
inline constexpr std::chrono::seconds kSustainedWindow{10};

// Whether a manager counts its triggers' commands at all. Lifted only where
// a flood of commands is what is being measured: a benchmark of sending.
enum class SendGuarding : bool { On, Lifted };

// A new trigger's serial, unique within the process: a reload's new manager
// never mistakes what the last one queued for one of its own.
[[nodiscard]] Cause next_trigger_serial();

class SendGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // Which bound a command passed.
  struct Tripped {
    std::uint32_t sends = 0;
    std::chrono::seconds window{};
  };

  // Counts one command of `cause` sent at `now`. Returns the bound it
  // passed, once; a cause stopped before is refused without counting.
  [[nodiscard]] std::optional<Tripped> count(Cause cause, Clock::time_point now);
  // Whether commands of `cause` are refused.
  bool stopped(Cause cause) const { return stopped_.contains(cause); }
  void forget(Cause cause);

 private:
  // The times of the last sends, oldest overwritten first: one more than
  // the sustained bound, to see it passed, and the burst bound within it.
  static constexpr std::uint32_t kKept = kSustainedSends + 1;
  struct Recent {
    std::array<Clock::time_point, kKept> at{};
    std::uint32_t next = 0;
    std::uint32_t size = 0;
    // The send `back` places before the last one recorded.
    Clock::time_point before(std::uint32_t back) const { return at[(next + kKept - 1 - back) % kKept]; }
  };
  std::unordered_map<Cause, Recent> recent_;
  std::unordered_set<Cause> stopped_;
};

}  // namespace korvel::automation
