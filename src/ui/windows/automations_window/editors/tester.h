#pragma once

// The pattern tester of the alias and trigger editors: whether the open
// working copy would match a sample, answered as the session answers it,
// with the session's own pattern compiler.

#include <string_view>
#include <vector>

#include "ui/windows/automations_window/model/node_status.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::editors {

struct TesterOutcome {
  model::NodeStatus status = model::NodeStatus::Disabled;
  std::string_view text;
  friend bool operator==(const TesterOutcome&, const TesterOutcome&) = default;
};

inline constexpr std::string_view kEnterPattern = "Enter a pattern";
inline constexpr std::string_view kInvalidPattern = "Invalid pattern";
inline constexpr std::string_view kEnterCommand = "Enter a command";
inline constexpr std::string_view kMatches = "Matches";
inline constexpr std::string_view kNoMatch = "No match";
inline constexpr std::string_view kWouldFire = "Would fire";
inline constexpr std::string_view kEnterLine = "Enter a line";
// The session runs a line through the raw rows and then through the others:
// a trigger found by both fires once in each pass.
inline constexpr std::string_view kWouldFireTwice = "Would fire twice: once on the raw line, once on its text";
// Under the trigger tester: how the session reads several rows.
inline constexpr std::string_view kTriggerRule =
    "Fires when any Match or Raw regex row finds the line and no Anti-match row does. Empty rows are not saved.";

// The sample a tester looks at: longer samples are cut at a character
// boundary, so a pathological pattern costs a bounded time per keystroke.
inline constexpr std::size_t kMaxSampleBytes = 4096;

[[nodiscard]] TesterOutcome alias_outcome(std::string_view pattern, std::string_view sample);
// A trigger fires when one of its patterns matches (a raw one against the
// raw line, which the sample stands for) and none of its anti-patterns
// does, as the session decides it: rows are or-ed, not tried in turn.
// Empty rows are still being typed and count for nothing (a save drops
// them).
[[nodiscard]] TesterOutcome trigger_outcome(const std::vector<PatternRow>& rows, std::string_view sample);
// The dot beside one row: whether its own pattern finds the sample,
// whatever its kind.
[[nodiscard]] model::NodeStatus row_status(std::string_view pattern, std::string_view sample);
// Whether any non-empty row fails to compile.
[[nodiscard]] bool any_row_invalid(const std::vector<PatternRow>& rows);

// All that the trigger editor shows of its rows, each row compiled and
// searched once: the outcome, the dot of every row, whether one is broken.
// A pattern that backtracks badly costs what the engine's match limit
// allows, once per row, as the session's own search of a line does.
struct TriggerReport {
  TesterOutcome outcome;
  std::vector<model::NodeStatus> rows;
  bool any_invalid = false;
  friend bool operator==(const TriggerReport&, const TriggerReport&) = default;
};
[[nodiscard]] TriggerReport trigger_report(const std::vector<PatternRow>& rows, std::string_view sample);

}  // namespace korvel::ui::automations_window::editors
