#pragma once

// The owner of the user's own packages in every server's lock follows the
// sign-in: "local" while signed out, the nickname while signed in. Checked
// after each application step, so it holds with no window open.

#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

// When the owner changed since the last call, moves the entries of every
// server's lock and asks the open Automations windows to read their lock
// and local packages again.
[[nodiscard]] AppTask follow_package_owner(Korvel& state);

}  // namespace korvel::ui::app
