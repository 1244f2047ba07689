#pragma once

// A server's saved triggers: `<home>/<server>/triggers/triggers.json`.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/script_lang.h"

namespace korvel::config {

// One saved trigger. A present pattern list is never empty after reading; a
// trigger without any pattern list is valid.
struct TriggerDefinition {
  // Matched against each incoming line's displayed text.
  std::optional<std::vector<std::string>> patterns;
  // Matched against the raw line, before its colour codes are removed.
  std::optional<std::vector<std::string>> raw_patterns;
  // Vetoes: when one matches, the trigger does not fire.
  std::optional<std::vector<std::string>> anti_patterns;
  std::optional<std::string> script;
  // Folder path ("a/b") under which the automations window shows the trigger.
  std::optional<std::string> package;
  ScriptLang language = ScriptLang::Plaintext;
  bool enabled = true;
  // Also test prompts (the partial line waiting for input).
  bool prompt = false;
  // Switched off by the session's guard against a trigger that floods the
  // game (then `enabled` is false too); cleared when the user switches it on.
  bool stopped_by_guard = false;

  friend bool operator==(const TriggerDefinition&, const TriggerDefinition&) = default;
};

// The record a definition is read through: each single member merges with its
// list member (`pattern` with `patterns`, ...). Null counts as absent for the
// texts and lists.
struct TriggerHelper {
  std::optional<std::string> pattern;
  std::optional<std::vector<std::string>> patterns;
  std::optional<std::string> raw_pattern;
  std::optional<std::vector<std::string>> raw_patterns;
  std::optional<std::string> anti_pattern;
  std::optional<std::vector<std::string>> anti_patterns;
  std::optional<std::string> script;
  ScriptLang language = ScriptLang::Plaintext;
  bool enabled = true;
  std::optional<std::string> package;
  bool prompt = false;
  bool stopped_by_guard = false;

  // The single text first, then the list; an empty list alone is absent.
  TriggerDefinition merge() &&;
};

// Trigger name to definition, iterated (and written) in byte order of the names.
using TriggerMap = std::map<std::string, TriggerDefinition>;

// A missing file is an empty set.
[[nodiscard]] Result<TriggerMap> load_triggers(const Home& home, std::string_view server_name);
// Replaces the whole file; fails without writing when `triggers/` is missing.
[[nodiscard]] Status save_triggers(const Home& home, std::string_view server_name, const TriggerMap& triggers);

[[nodiscard]] Result<TriggerMap> parse_triggers(std::string_view text);
[[nodiscard]] Result<std::string> write_triggers(const TriggerMap& triggers);

}  // namespace korvel::config
