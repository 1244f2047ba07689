#include "core/ops/route_session_action.h"

#include "base/log.h"
#include "core/runtime/registry.h"

namespace korvel::ops {
namespace {

const std::shared_ptr<spdlog::logger>& ops_log() {
  static const auto l = logger("korvel_core::scripting::ops");
  return l;
}

}  // namespace

void route_session_action(KorvelOpState& state, session::SessionId target, session::RuntimeAction action) {
  if (target == state.session_id) {
    queue_own_action(state, std::move(action));
    return;
  }
  auto entry = runtime::registry::get_runtime(target);
  if (!entry) {
    ops_log()->warn("Dropping action for unknown session {}", target);
    return;
  }
  if (!session::post_action((*entry)->actions, std::move(action))) {
    ops_log()->warn("Dropping action for session {}: runtime has shut down", target);
  }
}

}  // namespace korvel::ops
