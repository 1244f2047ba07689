/*
 * Routes what sessions send: events from a running session, and the messages of its own tasks. Map
 * notices and locations reach the map binding before the session's update runs. Pane events also
 * change the windows, and closing a session removes it from the state and then from every layout.
 */
#include "ui/app/routes.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/log.h"
#include "ui/app/map_binding.h"
#include "ui/app/pane_moves.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

// The session's own update; the messages of its tasks come back tagged with
// the session.
AppTask update_session(sessions::ManagedSession& session, sessions::Message message) {
  // Copied out because the mapped task runs after this call and must not hold the session
  // reference.
  const session::SessionId id = session.session_id;
  return session.update(std::move(message)).map([id](sessions::Message inner) -> Message {
    return message::Session{id, std::move(inner)};
  });
}

// The map notices a session's scripts leave go to the map binding first.
AppTask bind_for_notice(Korvel& state, session::SessionId id, const session::SessionEvent& event) {
  using E = session::SessionEvent;
  if (const auto* e = event.get_if<E::MapNotice1>()) return observe_navigation_for_binding(state, id, e->notice.area);
  if (const auto* e = event.get_if<E::MapNotice2>()) {
    return offer_map_rescue(state, id, e->notice.area, e->notice.atlas, e->notice.label);
  }
  if (const auto* e = event.get_if<E::MapNotice3>()) return associate_created_area(state, id, e->notice.area);
  return AppTask::none();
}

}  // namespace

// A script's pane opens in its session and then in a window; the event is
// read before the session takes it.
AppTask route_session_event(Korvel& state, message::SessionEvent m) {
  if (!state.sessions.contains(m.session)) return AppTask::none();
  AppTask task = bind_for_notice(state, m.session, m.event);
  // Looked up after the binding has run, since that takes the whole state as mutable.
  auto* session = state.sessions.get_mut(m.session);
  std::optional<std::pair<std::uint32_t, PanePlacement>> opened;
  std::optional<std::uint32_t> closed;
  if (const auto* e = std::get_if<session::SessionEvent::PaneOpened>(&m.event.value)) {
    // A direction above 3 is clamped before the cast: 7 becomes 3, and 2 stays 2.
    const PanePlacement placement{e->notice.size, e->notice.reference,
                                  static_cast<PaneDirection>(std::min<std::uint32_t>(e->notice.direction, 3))};
    opened.emplace(e->notice.pane.key, placement);
  } else if (const auto* e = std::get_if<session::SessionEvent::PaneClosed>(&m.event.value)) {
    closed = e->pane;
  }
  // This moves the event away, which is why the pane's key and placement were copied out above.
  task.append(update_session(*session, sessions::Event{std::move(m.event)}));
  // Placed only now, so the session already knows the pane when a window shows it.
  if (opened) place_pane_in_windows(state, m.session, opened->first, opened->second);
  if (closed) task.append(remove_pane_from_windows(state, m.session, *closed));
  return task;
}

AppTask route_session(Korvel& state, message::Session m) {
  // Close and toast actions are handled by the application and never reach the session's update.
  if (std::holds_alternative<sessions::Close>(m.message)) return close_session(state, m.session);
  if (std::holds_alternative<sessions::ToastAction>(m.message)) return handle_bind_toast_action(state, m.session);
  AppTask task;
  if (const auto* location = std::get_if<sessions::MapLocation>(&m.message)) {
    // Read before the message is moved into the session below; the session still gets the location
    // itself.
    task.append(AppTask::deliver(message::BroadcastLocation{location->area, location->room}));
    task.append(observe_locate_for_binding(state, m.session, location->area));
  }
  auto* session = state.sessions.get_mut(m.session);
  if (session == nullptr) return AppTask::none();
  task.append(update_session(*session, std::move(m.message)));
  return task;
}

AppTask close_session(Korvel& state, session::SessionId session) {
  // A second close of the same session does nothing.
  if (!state.sessions.contains(session)) return AppTask::none();
  state.sessions.shutdown_and_remove(session);
  update_log()->info("Closed session {}", session);
  return purge_sessions_from_windows(state, {session});
}

}  // namespace korvel::ui::app
