#pragma once

#include <memory>

#include "core/session/action_sender.h"
#include "base/sync/broadcast.h"
#include "core/session/runtime_events.h"
#include "core/session/session_event.h"
#include "core/runtime/spawn.h"

namespace korvel::runtime {
struct Runtime;
}

namespace korvel::runtime {

struct RuntimeInputs {
  std::shared_ptr<const runtime::SessionParams> params;
  session::EventSender ui_events;
  session::ActionSender actions;
  session::ActionReceiver action_receiver;
  sync::BroadcastSender<session::AutomationEvent> automation_events;
  sync::BroadcastSender<session::CatalogueEvent> catalogue_events;
  const runtime::Runtime* registration;  // identity only: what to unregister at the end
  // Shared with the session's shutdown handle; each engine enters its isolates.
  std::shared_ptr<engine::ScriptTermination> scripts{};
};

// The body of a session's runtime thread: builds the runtime state on a
// single-threaded executor, runs the loop, rebuilds the state when the loop
// asks for a reload, and on shutdown drops everything and unregisters.
void run_runtime_thread(RuntimeInputs inputs);

}  // namespace korvel::runtime
