#pragma once

// The sessions open in the user interface, by identifier. Changed only by
// the application's update on the user-interface thread.
//
// A session is only declared here, so that the application's state can hold
// the sessions without every file that sees it parsing what a session holds:
// the files that reach into a session include ui/sessions/managed_session.h.

#include <map>
#include <optional>

#include "core/session/session_event.h"
#include "core/session/session_id.h"

namespace korvel::ui::sessions {

using session::SessionId;
struct ManagedSession;

class OpenSessions {
 public:
  OpenSessions();
  ~OpenSessions();
  OpenSessions(OpenSessions&&) noexcept;
  OpenSessions& operator=(OpenSessions&&) noexcept;

  [[nodiscard]] bool contains(SessionId id) const;
  [[nodiscard]] const ManagedSession* get(SessionId id) const;
  [[nodiscard]] ManagedSession* get_mut(SessionId id);
  [[nodiscard]] const std::map<SessionId, ManagedSession>& sessions() const { return sessions_; }
  // Takes the next identifier; identifiers are never given out twice.
  [[nodiscard]] SessionId take_id() { return next_id_++; }
  [[nodiscard]] SessionId next_id() const { return next_id_; }
  void insert(ManagedSession session);
  // Starts the session's runtime thread; the receiver carries its events.
  // Nothing when the session is unknown, has no parameters or was started.
  [[nodiscard]] std::optional<session::EventReceiver> start_runtime(SessionId id);
  // Tells the runtime to end (its thread is joined at exit) and forgets the
  // session; false when there was no such session.
  bool shutdown_and_remove(SessionId id);

 private:
  std::map<SessionId, ManagedSession> sessions_;
  SessionId next_id_ = 0;
};

}  // namespace korvel::ui::sessions
