#include "core/runtime/saved_automations.h"

#include "base/log.h"
#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"

namespace korvel::runtime {

std::vector<session::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name) {
  using session::IsolateId;
  using session::Origin;
  using session::RuntimeAction;
  using session::share_text;
  static const auto log = logger("korvel_core::session::config");

  std::vector<session::RuntimeAction> actions;
  if (auto hotkeys = config::load_hotkeys(home, server_name)) {
    for (auto& [name, def] : *hotkeys) {
      actions.push_back(session::RuntimeAction::AddHotkey{std::nullopt, def, session::Origin(), session::share_text(name), session::IsolateId::main()});
    }
  } else {
    log->warn("Failed to load hotkeys for server {}: {}", server_name, hotkeys.error().full());
  }
  if (auto triggers = config::load_triggers(home, server_name)) {
    for (auto& [name, def] : *triggers) {
      actions.push_back(
          session::RuntimeAction::AddTrigger{def, session::Origin(), std::nullopt, std::nullopt, session::share_text(name), session::IsolateId::main()});
    }
  } else {
    log->warn("Failed to load triggers for server {}: {}", server_name, triggers.error().full());
  }
  if (auto aliases = config::load_aliases(home, server_name)) {
    for (auto& [name, def] : *aliases) {
      actions.push_back(session::RuntimeAction::AddAlias{def, session::Origin(), session::share_text(name), session::IsolateId::main(), std::nullopt});
    }
  } else {
    log->warn("Failed to load aliases for server {}: {}", server_name, aliases.error().full());
  }
  return actions;
}

}  // namespace korvel::runtime
