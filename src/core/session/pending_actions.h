#pragma once

#include <deque>
#include <memory>

#include "core/session/runtime_action.h"

namespace korvel::session {

// Actions queued while another action runs; they become its follow-ups and
// run, depth first, before the next action from the session's queue. Shared
// by the runtime state, the trigger manager and the script engine on the
// runtime thread only; producers append at the back.
using PendingActions = std::deque<RuntimeAction>;
using SharedPendingActions = std::shared_ptr<PendingActions>;

}  // namespace korvel::session
