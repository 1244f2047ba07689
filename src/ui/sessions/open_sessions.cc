/*
 * Keeps the open sessions in a map by identifier and takes each from insertion through the start
 * of its runtime to removal. The shutdown handle that start_runtime stores in the session marks it
 * as started and is what shutdown_and_remove later ends the runtime with.
 */
#include "ui/sessions/open_sessions.h"

#include "core/runtime/spawn.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::sessions {

using session::RuntimeAction;

// Defined here, where ManagedSession is complete: destroying or moving the map may destroy
// sessions.
OpenSessions::OpenSessions() = default;
OpenSessions::~OpenSessions() = default;
OpenSessions::OpenSessions(OpenSessions&&) noexcept = default;
OpenSessions& OpenSessions::operator=(OpenSessions&&) noexcept = default;

bool OpenSessions::contains(SessionId id) const { return sessions_.contains(id); }

const ManagedSession* OpenSessions::get(SessionId id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

ManagedSession* OpenSessions::get_mut(SessionId id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

void OpenSessions::insert(ManagedSession session) {
  // Read before the move below empties the parameter.
  const SessionId id = session.session_id;
  sessions_.insert_or_assign(id, std::move(session));
}

std::optional<session::EventReceiver> OpenSessions::start_runtime(SessionId id) {
  auto* session = get_mut(id);
  if (session == nullptr || !session->params || session->shutdown) return std::nullopt;
  runtime::Spawned spawned = runtime::spawn_session(session->params);
  session->shutdown = std::make_shared<runtime::ShutdownHandle>(std::move(spawned.shutdown));
  return std::move(spawned.events);
}

bool OpenSessions::shutdown_and_remove(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  ManagedSession& session = it->second;
  if (session.mapper) session.mapper->shut_down();
  if (session.shutdown) {
    // The handle works from the spawn on; the action sender is the way only for a session that
    // holds no handle.
    session.shutdown->shut_down();
  } else if (session.action_tx) {
    (void)session::post_action(*session.action_tx, RuntimeAction::Shutdown{});
  }
  sessions_.erase(it);
  return true;
}

}  // namespace korvel::ui::sessions
