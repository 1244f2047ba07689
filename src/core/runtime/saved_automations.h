#pragma once

#include <string_view>
#include <vector>

#include "core/config/home.h"
#include "core/session/runtime_action.h"

namespace korvel::runtime {

// The server's saved hotkeys, triggers and aliases as runtime actions (all
// hotkeys, then triggers, then aliases), each owned by the user's main
// isolate. A file that cannot be loaded adds nothing; the others still come
// through, and after them comes a warning line for the session for each one
// that failed, and for a package lock that does not load (logged too). The
// user interface posts these when a runtime reports ready.
std::vector<session::RuntimeAction> load_automation_actions(const config::Home& home, std::string_view server_name);

}  // namespace korvel::runtime
