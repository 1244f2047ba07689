#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/automation/pattern.h"
#include "core/automation/pattern_set.h"
#include "core/session/isolate_id.h"
#include "core/session/runtime_action.h"
#include "core/session/script_action.h"

namespace korvel::automation {

using session::IsolateId;
using session::Origin;
using session::ScriptAction;
using session::SharedText;
using session::SharedTexts;

// A pattern as the user wrote it, with its compiled form.
struct CompiledPattern {
  std::string source;
  Regex regex;
};

// One compiled trigger or alias (aliases use the same record).
struct Trigger {
  ScriptAction action;
  // Unique per (isolate, origin) within its list.
  std::string name;
  // Tested against a line's displayed text, or an alias's command.
  std::vector<CompiledPattern> patterns;
  // Tested against a line's raw text; always empty for an alias.
  std::vector<CompiledPattern> raw_patterns;
  Origin origin;
  std::optional<std::uint32_t> fire_limit;
  // Complete lines seen while enabled before it removes itself; triggers only.
  std::optional<std::uint32_t> line_limit;
  // When any of these matches the tested text the trigger does not fire.
  // Null when there are none.
  std::shared_ptr<const PatternSet> anti_patterns;
  IsolateId isolate;
  // The handler's source, for display only; never run.
  std::optional<SharedText> source;
  std::uint32_t fires = 0;
  std::uint32_t lines_seen = 0;
  // What the commands its firings cause carry (see `SendGuard`); triggers only.
  std::uint64_t serial = 0;
  // Also tested on partial lines (prompts); always false for an alias.
  bool prompt = false;
  bool enabled = true;
  // Switched off by the send guard: it stays off until switched on.
  bool guard_stopped = false;
  bool is_alias = false;

  // An enabled alias without source, with no raw patterns, anti-patterns or
  // line limit; fails with the engine's message of the first bad pattern.
  [[nodiscard]] static Result<Trigger> new_alias(const std::vector<std::string>& patterns,
                                                 ScriptAction action,
                                                 std::optional<std::uint32_t> fire_limit);

  bool anti_patterns_match(std::string_view text) const {
    return anti_patterns && anti_patterns->is_match(text);
  }
};

// Compiles patterns in order; stops at the first that does not compile.
[[nodiscard]] Result<std::vector<CompiledPattern>> compile_patterns(
    const std::vector<std::string>& patterns);

// What an add-trigger action asks for.
struct TriggerRequest {
  ScriptAction action;
  Origin origin;
  std::optional<std::uint32_t> fire_limit;
  std::optional<std::uint32_t> line_limit;
  SharedText name;
  SharedTexts patterns;
  SharedTexts raw_patterns;
  SharedTexts anti_patterns;
  IsolateId isolate;
  std::optional<SharedText> source;
  bool prompt = false;
  bool enabled = true;
  // Stopped by the send guard before (as its saved file says).
  bool guard_stopped = false;
};

}  // namespace korvel::automation
