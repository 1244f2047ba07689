/*
 * Turns a server's saved hotkeys, triggers and aliases into the runtime actions that add them to a
 * session. load_automation_actions reads the folder tree first, then hands each kind's load result
 * and its maker function to add_kind, which filters by folder and sorts the outcome into actions
 * or warnings. The two lists stay apart until the end, so the warnings follow the last action.
 * keep_guard_stop goes the other way and changes a trigger in its file.
 */
#include "core/runtime/saved_automations.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "core/automation/pattern.h"
#include "core/config/automation_lock.h"
#include "core/config/server.h"
#include "core/lines/styled_line.h"
#include "core/package_plan/lock.h"

namespace korvel::runtime {
namespace {

// What the log says, also where the user looks: a warning line in the
// session, one per line of the error.
void warn(std::vector<session::RuntimeAction>& warnings, const std::string& text) {
  static const auto log = logger("korvel_core::session::config");
  log->warn("{}", text);
  std::vector<session::SharedLine> lines;
  // Splits at each newline and keeps empty pieces: "a\nb" gives two lines, and a text without a
  // newline gives one.
  std::string_view rest = text;
  for (;;) {
    const std::size_t end = rest.find('\n');
    lines.push_back(lines::share_role_str(rest.substr(0, end), lines::StyleColor::role_warn()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  warnings.push_back(session::RuntimeAction::EchoStyled{std::move(lines)});
}

// Drops the empty entries; a list left empty is absent.
void drop_empty(std::optional<std::vector<std::string>>& list) {
  // {"", "a"} becomes {"a"} and {""} becomes absent, so the caller need only test for presence.
  if (!list) return;
  std::erase_if(*list, [](const std::string& p) { return p.empty(); });
  if (list->empty()) list.reset();
}

// Takes the load result by value so that each definition can be moved into its action. A failed
// load costs one warning and ends this kind only; an entry in a switched-off folder is passed over
// without a warning.
template <class Map, class Make>
void add_kind(Result<Map> loaded, std::string_view kind, std::string_view server, const Make& make,
              const package_plan::FolderTree& folders, std::vector<session::RuntimeAction>& actions,
              std::vector<session::RuntimeAction>& warnings) {
  if (!loaded) {
    warn(warnings, fmt::format("Failed to load {} for server {}: {}", kind, server, loaded.error().full()));
    return;
  }
  for (auto& [name, def] : *loaded) {
    if (!saved_folder_on(def.package, folders)) continue;
    // The folder test reads def.package, so it has to come before the definition is moved away
    // here.
    SavedAction saved = make(name, std::move(def));
    if (saved.add) actions.push_back(std::move(*saved.add));
    if (saved.skipped) warn(warnings, *saved.skipped);
  }
}

}  // namespace

// An automation without a folder is on, whatever the tree holds.
bool saved_folder_on(const std::optional<std::string>& folder, const package_plan::FolderTree& folders) {
  return !folder || package_plan::is_package_effectively_enabled(*folder, folders);
}

// An empty pattern is answered without compiling. Otherwise one match against "" decides: `x*`
// gives true, `x+` gives false.
bool matches_every_command(std::string_view pattern) {
  if (pattern.empty()) return true;
  auto regex = automation::compile_pattern(pattern);
  return regex && (*regex)->is_match("");
}

SavedAction saved_alias_action(std::string_view name, config::AliasDefinition def) {
  // The next test would catch an empty pattern too; testing it first gives it a warning of its
  // own.
  if (def.pattern.empty()) return {std::nullopt, fmt::format(fmt::runtime(kSkippedAlias), name)};
  if (matches_every_command(def.pattern)) {
    return {std::nullopt, fmt::format(fmt::runtime(kSkippedAliasTakesAll), name, def.pattern)};
  }
  return {session::RuntimeAction::AddAlias{std::move(def), session::Origin(), session::share_text(std::string(name)),
                                           session::IsolateId::main(), std::nullopt},
          std::nullopt};
}

SavedAction saved_trigger_action(std::string_view name, config::TriggerDefinition def) {
  drop_empty(def.patterns);
  drop_empty(def.raw_patterns);
  drop_empty(def.anti_patterns);
  // Anti-patterns alone do not keep a trigger: with patterns {""}, no raw patterns and one
  // anti-pattern, nothing is left to match and it is skipped.
  if (!def.patterns && !def.raw_patterns) return {std::nullopt, fmt::format(fmt::runtime(kSkippedTrigger), name)};
  return {session::RuntimeAction::AddTrigger{std::move(def), session::Origin(), std::nullopt, std::nullopt,
                                             session::share_text(std::string(name)), session::IsolateId::main()},
          std::nullopt};
}

// There is no pattern to check, so a hotkey is never skipped here.
SavedAction saved_hotkey_action(std::string_view name, config::HotkeyDefinition def) {
  return {session::RuntimeAction::AddHotkey{std::nullopt, std::move(def), session::Origin(),
                                            session::share_text(std::string(name)), session::IsolateId::main()},
          std::nullopt};
}

Status keep_guard_stop(const config::Home& home, std::string_view server_name, const std::string& name) {
  // Held until return, so that load, change and save are one step for others that take the same
  // lock; a save in between would be overwritten.
  const auto lock = config::lock_automation_file(home, server_name, "triggers");
  auto triggers = config::load_triggers(home, server_name);
  if (!triggers) return std::unexpected(std::move(triggers.error()));
  const auto found = triggers->find(name);
  // A trigger already marked needs no second write.
  if (found == triggers->end() || found->second.stopped_by_guard) return {};
  found->second.enabled = false;
  found->second.stopped_by_guard = true;
  return config::save_triggers(home, server_name, *triggers);
}

std::vector<session::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name) {
  std::vector<session::RuntimeAction> actions;
  std::vector<session::RuntimeAction> warnings;
  // Unreadable, the folders switch nothing off: the scripts run as they did
  // before folders could be switched, and the session says why.
  package_plan::FolderTree folders;
  if (auto loaded = package_plan::load_packages(home, server_name)) {
    folders = std::move(*loaded);
  } else {
    warn(warnings, fmt::format("Failed to load folders for server {}: {}", server_name, loaded.error().full()));
  }
  add_kind(config::load_hotkeys(home, server_name), "hotkeys", server_name, saved_hotkey_action, folders, actions,
           warnings);
  add_kind(config::load_triggers(home, server_name), "triggers", server_name, saved_trigger_action, folders, actions,
           warnings);
  add_kind(config::load_aliases(home, server_name), "aliases", server_name, saved_alias_action, folders, actions,
           warnings);
  // The package lock is read again where packages load; its failure is said
  // here, once per session start.
  if (auto dir = config::server_directory(home, server_name)) {
    // Loaded only for its error; the lock's content is not used here.
    if (auto lock = package_plan::load_lock(*dir); !lock) {
      warn(warnings, fmt::format("Failed to load package lockfile for {}: {}", server_name, lock.error().full()));
    }
  }
  for (auto& w : warnings) actions.push_back(std::move(w));
  return actions;
}

}  // namespace korvel::runtime
