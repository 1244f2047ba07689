#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/alias_file.h"
#include "core/config/home.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "core/package_plan/folder_tree.h"
#include "core/session/runtime_action.h"

namespace korvel::runtime {

// The server's saved hotkeys, triggers and aliases as runtime actions (all
// hotkeys, then triggers, then aliases), each owned by the user's main
// isolate. Only those whose folder is switched on in packages.json come;
// an alias or trigger without a non-empty pattern is left out and said. A
// file that cannot be loaded adds nothing; the others still come through,
// and after them comes a warning line for the session for each one that
// failed, and for a package lock that does not load (logged too). The user
// interface posts these when a runtime reports ready.
std::vector<session::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name);

// One saved automation as the session runs it: its add action, or the
// warning text that says why it is left out (an empty pattern would match
// every line or command, so empty patterns are dropped and one without any
// other does not run).
struct SavedAction {
  std::optional<session::RuntimeAction> add;
  std::optional<std::string> skipped;
};
[[nodiscard]] SavedAction saved_alias_action(std::string_view name, config::AliasDefinition def);
[[nodiscard]] SavedAction saved_trigger_action(std::string_view name, config::TriggerDefinition def);
[[nodiscard]] SavedAction saved_hotkey_action(std::string_view name, config::HotkeyDefinition def);

// Whether the folder a saved automation sits in (its `package`) is on.
[[nodiscard]] bool saved_folder_on(const std::optional<std::string>& folder, const package_plan::FolderTree& folders);

// Keeps a saved trigger that the send guard stopped switched off in its
// file, marked as the guard's stop, so that the reload the next save of any
// item brings, or the next start, leaves it off. A trigger the file does not
// hold is no error.
[[nodiscard]] Status keep_guard_stop(const config::Home& home, std::string_view server_name, const std::string& name);

// Whether an alias pattern matches the empty command: it then matches
// every command (`^`, `$`, `x*`, `(?:)`), and such an alias would take them
// all. A pattern that does not compile is not one (its error is said where
// it is compiled).
[[nodiscard]] bool matches_every_command(std::string_view pattern);

inline constexpr std::string_view kSkippedAliasTakesAll =
    "Alias '{}' was not loaded: its pattern '{}' matches an empty command, so it would take every command.";
inline constexpr std::string_view kSkippedAlias =
    "Alias '{}' was not loaded: its pattern is empty, and an empty pattern would match every command.";
inline constexpr std::string_view kSkippedTrigger =
    "Trigger '{}' was not loaded: it has no pattern, and an empty pattern would match every line.";

}  // namespace korvel::runtime
