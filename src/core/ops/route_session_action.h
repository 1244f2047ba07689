#pragma once

// Hands an action to a session: the caller's own session gets it on its
// own-action queue (performed after the script call returns), another session
// through the process-wide registry on its runtime queue. A session that is
// gone or shutting down is not the script's error: the action is dropped with
// a warning in the log.

#include "core/ops/korvel_op_state.h"
#include "core/session/runtime_action.h"

namespace korvel::ops {

void route_session_action(KorvelOpState& state, session::SessionId target, session::RuntimeAction action);

}  // namespace korvel::ops
