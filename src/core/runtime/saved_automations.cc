#include "core/runtime/saved_automations.h"

#include "base/log.h"
#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"

namespace korvel::session {

std::vector<runtime::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name) {
  using runtime::IsolateId;
  using runtime::Origin;
  using runtime::RuntimeAction;
  using runtime::share_text;
  static const auto log = logger("korvel_core::session::config");

  std::vector<RuntimeAction> actions;
  if (auto hotkeys = config::load_hotkeys(home, server_name)) {
    for (auto& [name, def] : *hotkeys) {
      actions.push_back(RuntimeAction::AddHotkey{std::nullopt, def, Origin(), share_text(name), IsolateId::main()});
    }
  } else {
    log->warn("Failed to load hotkeys for server {}: {}", server_name, hotkeys.error().full());
  }
  if (auto triggers = config::load_triggers(home, server_name)) {
    for (auto& [name, def] : *triggers) {
      actions.push_back(
          RuntimeAction::AddTrigger{def, Origin(), std::nullopt, std::nullopt, share_text(name), IsolateId::main()});
    }
  } else {
    log->warn("Failed to load triggers for server {}: {}", server_name, triggers.error().full());
  }
  if (auto aliases = config::load_aliases(home, server_name)) {
    for (auto& [name, def] : *aliases) {
      actions.push_back(RuntimeAction::AddAlias{def, Origin(), share_text(name), IsolateId::main(), std::nullopt});
    }
  } else {
    log->warn("Failed to load aliases for server {}: {}", server_name, aliases.error().full());
  }
  return actions;
}

}  // namespace korvel::session
