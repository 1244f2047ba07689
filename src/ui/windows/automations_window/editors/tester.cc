/*
 * Tests alias and trigger patterns against a sample, compiling them afresh on each call and
 * keeping no state in between. Every search sees at most kMaxSampleBytes of the sample. The
 * trigger verdict comes from one pass over the rows that also collects each row's status.
 */
#include "ui/windows/automations_window/editors/tester.h"

#include "core/automation/pattern.h"

namespace korvel::ui::automations_window::editors {

namespace {

using model::NodeStatus;

// The result is a view into the caller's bytes, not a copy.
std::string_view bounded(std::string_view sample) {
  if (sample.size() <= kMaxSampleBytes) return sample;
  // sample[end] is the first byte left out. If a three-byte UTF-8 character starts at 4095, byte
  // 4096 is a continuation byte, so end steps back to 4095 and the whole character is dropped.
  std::size_t end = kMaxSampleBytes;
  while (end > 0 && (static_cast<unsigned char>(sample[end]) & 0xC0) == 0x80) --end;
  return sample.substr(0, end);
}

}  // namespace

TesterOutcome alias_outcome(std::string_view pattern, std::string_view sample) {
  if (pattern.empty()) return {NodeStatus::Disabled, kEnterPattern};
  auto regex = automation::compile_pattern(pattern);
  if (!regex) return {NodeStatus::Error, kInvalidPattern};
  // Checked after compiling, so a broken pattern is reported even before a sample is typed.
  if (sample.empty()) return {NodeStatus::Disabled, kEnterCommand};
  if ((*regex)->is_match(bounded(sample))) return {NodeStatus::Enabled, kMatches};
  return {NodeStatus::Disabled, kNoMatch};
}

TriggerReport trigger_report(const std::vector<PatternRow>& rows, std::string_view sample) {
  sample = bounded(sample);
  TriggerReport report;
  report.rows.assign(rows.size(), NodeStatus::Disabled);
  bool tested = false;
  bool anti_matched = false;
  bool matched = false;
  bool raw_matched = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].text.empty()) continue;
    auto regex = automation::compile_pattern(rows[i].text);
    if (!regex) {
      report.rows[i] = NodeStatus::Error;
      report.any_invalid = true;
      continue;
    }
    // The search runs on an empty sample too: a row that matches nothing
    // still counts as tested.
    const bool found = (*regex)->is_match(sample);
    if (found && !sample.empty()) report.rows[i] = NodeStatus::Enabled;
    // Anti-match rows leave `tested` unset: with no other kind of row filled in, the outcome stays
    // at kEnterLine.
    if (rows[i].kind == pattern_kind::kAntiMatch) {
      anti_matched = anti_matched || found;
    } else if (rows[i].kind == pattern_kind::kRaw) {
      tested = true;
      raw_matched = raw_matched || found;
    } else {
      tested = true;
      matched = matched || found;
    }
  }
  // Order matters: one invalid row overrides any match, and an anti-match overrides both passes.
  if (report.any_invalid) {
    report.outcome = {NodeStatus::Error, kInvalidPattern};
  } else if (!tested || sample.empty()) {
    report.outcome = {NodeStatus::Disabled, kEnterLine};
  } else if (anti_matched || !(matched || raw_matched)) {
    report.outcome = {NodeStatus::Disabled, kNoMatch};
  } else {
    // These are flags, not counts: two matching non-raw rows still give kWouldFire.
    report.outcome = {NodeStatus::Enabled, matched && raw_matched ? kWouldFireTwice : kWouldFire};
  }
  return report;
}

TesterOutcome trigger_outcome(const std::vector<PatternRow>& rows, std::string_view sample) {
  return trigger_report(rows, sample).outcome;
}

model::NodeStatus row_status(std::string_view pattern, std::string_view sample) {
  // An empty sample returns before compiling, so an invalid pattern gives Disabled here, not
  // Error.
  if (pattern.empty() || sample.empty()) return NodeStatus::Disabled;
  auto regex = automation::compile_pattern(pattern);
  if (!regex) return NodeStatus::Error;
  return (*regex)->is_match(bounded(sample)) ? NodeStatus::Enabled : NodeStatus::Disabled;
}

bool any_row_invalid(const std::vector<PatternRow>& rows) {
  for (const auto& row : rows) {
    if (!row.text.empty() && !automation::compile_pattern(row.text)) return true;
  }
  return false;
}

}  // namespace korvel::ui::automations_window::editors
