#include "ui/session_store/session_store.h"

namespace korvel::ui::session_store {

ManagedSession* SessionStore::get_mut(SessionId id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

void SessionStore::insert(ManagedSession session) {
  const SessionId id = session.id;
  sessions_.insert_or_assign(id, std::move(session));
}

void SessionStore::shutdown_and_remove(SessionId id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  if (it->second.actions) runtime::post_action(*it->second.actions, runtime::RuntimeAction::Shutdown{});
  sessions_.erase(it);
}

}  // namespace korvel::ui::session_store
