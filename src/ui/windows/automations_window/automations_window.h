#pragma once

// The automations window's place in the application. The window itself
// (aliases, triggers, hotkeys, modules) is not available yet: it opens with
// a notice saying so, and its messages change nothing.

#include <memory>
#include <string>

#include "core/session/session_id.h"

namespace korvel::ui::automations_window {

struct Message {};

}  // namespace korvel::ui::automations_window

namespace korvel::ui {

struct AutomationsWindow {
  std::shared_ptr<const std::string> server;  // the game server it edits
  session::SessionId session = 0;
};

}  // namespace korvel::ui
