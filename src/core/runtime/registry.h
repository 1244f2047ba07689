#pragma once

// The process-wide registry of live sessions, through which other sessions,
// script operations and windows reach a session's queues.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/session/action_sender.h"
#include "base/sync/broadcast.h"
#include "core/session/runtime_events.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"

namespace korvel::engine {
class ScriptTermination;
}

namespace korvel::runtime {


// The shared handle of a live session.
struct Runtime {
  session::SharedText server;
  session::SharedText character;
  session::SharedText subtext;
  session::ActionSender actions;
  sync::BroadcastSender<session::AutomationEvent> automation_events;
  sync::BroadcastSender<session::CatalogueEvent> catalogue_events;
  session::EventSender ui_events;
  session::SessionId id = 0;
  // Ends the session's JavaScript from any thread (the shutdown at exit).
  std::shared_ptr<engine::ScriptTermination> scripts{};
};

namespace registry {

std::optional<std::shared_ptr<const Runtime>> get_runtime(session::SessionId id);

// Enters a session; an entry already under the id is replaced.
void register_session(std::shared_ptr<const Runtime> runtime);

// Removes the session's entry and its inspector address. `owner`, when
// given, must be the registered handle itself: a runtime that ends after a
// newer session took its id must not remove the newer one.
void unregister_session(session::SessionId id, const Runtime* owner = nullptr);

std::vector<session::SessionId> session_ids();

// Tells every live session to shut down and ends its JavaScript, as its
// shutdown handle would: at exit, so that joining the runtime threads
// cannot wait on a session nobody closed or on a script that never returns.
void shut_down_all();

// The session's script was ended and still runs (the watchdog says so from
// its own thread): tells the interface, which stops sending it commands.
// The session stays registered, so the shutdown at exit still ends it.
void mark_unresponsive(session::SessionId id);
inline constexpr std::string_view kUnresponsiveNotice =
    "This session's script is not responding: it was stopped, but it is still inside work the script engine "
    "cannot interrupt. The session takes no more commands; close it and connect again.";

// Every runtime thread ever started; joined by the program entry at exit.
void add_runtime_thread(std::thread thread);
std::vector<std::thread> take_runtime_threads();

}  // namespace registry
}  // namespace korvel::runtime
