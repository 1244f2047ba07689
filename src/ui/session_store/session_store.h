#pragma once

// The open sessions as the user interface holds them. Opening sessions (the
// connect dialog) and the session views come later; what the application
// needs now is the membership: which sessions exist, on which server, and
// how to shut one down so that its runtime thread ends.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/map/map_ids.h"
#include "core/session/action_sender.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"
#include "ui/app/mapper_link.h"

namespace korvel::ui::session_store {

using session::SessionId;

// A session's messages, from its views and from the application.
struct Close {};
struct ToastAction {};
struct MapLocation {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
struct Reload {};
struct Event {
  session::SessionEvent event;
};
using Message = std::variant<Close, ToastAction, MapLocation, Reload, Event>;

struct ManagedSession {
  SessionId id = 0;
  std::shared_ptr<const std::string> server;
  std::shared_ptr<app::MapperLink> mapper;  // none until maps are available
  std::optional<runtime::ActionSender> actions;  // set once the runtime is ready
};

class SessionStore {
 public:
  [[nodiscard]] bool contains(SessionId id) const { return sessions_.contains(id); }
  [[nodiscard]] ManagedSession* get_mut(SessionId id);
  [[nodiscard]] const std::map<SessionId, ManagedSession>& sessions() const { return sessions_; }
  void insert(ManagedSession session);
  // Tells the runtime to end (its thread is joined at exit) and forgets it.
  void shutdown_and_remove(SessionId id);

 private:
  std::map<SessionId, ManagedSession> sessions_;
};

}  // namespace korvel::ui::session_store
