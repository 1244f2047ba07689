#include "core/runtime/saved_automations.h"

#include <fmt/format.h>

#include "base/log.h"
#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/server.h"
#include "core/config/trigger_file.h"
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
  std::string_view rest = text;
  for (;;) {
    const std::size_t end = rest.find('\n');
    lines.push_back(lines::share_role_str(rest.substr(0, end), lines::StyleColor::role_warn()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  warnings.push_back(session::RuntimeAction::EchoStyled{std::move(lines)});
}

}  // namespace

std::vector<session::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name) {
  using session::IsolateId;
  using session::Origin;
  using session::RuntimeAction;
  using session::share_text;

  std::vector<session::RuntimeAction> actions;
  std::vector<session::RuntimeAction> warnings;
  if (auto hotkeys = config::load_hotkeys(home, server_name)) {
    for (auto& [name, def] : *hotkeys) {
      actions.push_back(session::RuntimeAction::AddHotkey{std::nullopt, def, session::Origin(), session::share_text(name), session::IsolateId::main()});
    }
  } else {
    warn(warnings, fmt::format("Failed to load hotkeys for server {}: {}", server_name, hotkeys.error().full()));
  }
  if (auto triggers = config::load_triggers(home, server_name)) {
    for (auto& [name, def] : *triggers) {
      actions.push_back(
          session::RuntimeAction::AddTrigger{def, session::Origin(), std::nullopt, std::nullopt, session::share_text(name), session::IsolateId::main()});
    }
  } else {
    warn(warnings, fmt::format("Failed to load triggers for server {}: {}", server_name, triggers.error().full()));
  }
  if (auto aliases = config::load_aliases(home, server_name)) {
    for (auto& [name, def] : *aliases) {
      actions.push_back(session::RuntimeAction::AddAlias{def, session::Origin(), session::share_text(name), session::IsolateId::main(), std::nullopt});
    }
  } else {
    warn(warnings, fmt::format("Failed to load aliases for server {}: {}", server_name, aliases.error().full()));
  }
  // The package lock is read again where packages load; its failure is said
  // here, once per session start.
  if (auto dir = config::server_directory(home, server_name)) {
    if (auto lock = package_plan::load_lock(*dir); !lock) {
      warn(warnings, fmt::format("Failed to load package lockfile for {}: {}", server_name, lock.error().full()));
    }
  }
  for (auto& w : warnings) actions.push_back(std::move(w));
  return actions;
}

}  // namespace korvel::runtime
