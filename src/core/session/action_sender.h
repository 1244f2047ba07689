#pragma once

// The session runtime's inbound queue: unbounded, many senders (the
// connection task, the telnet layer, the user interface, other sessions), one
// receiver (the runtime loop). Sending never blocks; it fails only once the
// receiver is gone, and the producer then drops the action.

#include <utility>

#include "core/session/runtime_action.h"
#include "base/sync/channel.h"

namespace korvel::session {

using ActionSender = sync::Sender<RuntimeAction>;
using ActionReceiver = sync::Receiver<RuntimeAction>;

inline std::pair<ActionSender, ActionReceiver> make_action_channel() {
  return sync::make_channel<RuntimeAction>(sync::kUnbounded);
}

// Posts without waiting; false when the runtime's queue is closed.
inline bool post_action(const ActionSender& sender, RuntimeAction action) {
  return sender.try_send(std::move(action)).has_value();
}

}  // namespace korvel::session
