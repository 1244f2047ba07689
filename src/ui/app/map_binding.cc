/*
 * Decides when a map becomes tied to the server of an open session, and tells the user through
 * toasts. Navigation, repeated locating, creation and rescue offers each look the session up by
 * id, turn the area into a target (an atlas or a single area) and test its scope. Bindings change
 * state.map_scopes first and then go through commit_scope_change. A toast's button carries its
 * target back to handle_bind_toast_action, while the session's bind_tracker remembers refusals,
 * the locate streak and the rescues already offered.
 */
#include "ui/app/map_binding.h"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ui/app/map_scopes_commit.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {

using config::ScopeMatch;
using sessions::BindToastAction;
using sessions::ManagedSession;
using sessions::ToastButton;

namespace {

// An open session that can take part: it has a server to bind to.
ManagedSession* session_with_server(Korvel& state, session::SessionId id) {
  ManagedSession* s = state.sessions.get_mut(id);
  return s != nullptr && s->server_name ? s : nullptr;
}

// A target is either an atlas or an area, so a null as_atlas is what permits the unchecked as_area
// here and in the other helpers.
void set_entry(config::MapScopes& scopes, const BindTarget& target, std::string_view server, bool add) {
  if (const auto* atlas = target.as_atlas()) {
    (void)scopes.set_atlas_entry(*atlas, server, add);
  } else {
    (void)scopes.set_area_entry(*target.as_area(), server, add);
  }
}

config::HostKeySet entries_of(const config::MapScopes& scopes, const BindTarget& target) {
  if (const auto* atlas = target.as_atlas()) return scopes.atlas_entries(*atlas);
  return scopes.area_entries(*target.as_area());
}

AppTask toast(ManagedSession& s, std::string text, std::optional<ToastButton> button = std::nullopt) {
  // The closure keeps the id, not the reference, so it does not depend on the session still
  // existing when a toast message arrives.
  const session::SessionId id = s.session_id;
  return s.show_bind_toast(std::move(text), std::move(button)).map([id](sessions::Message m) -> Message {
    return message::Session{id, std::move(m)};
  });
}

// Adds the session's server to the target and tells the user where it now
// shows, or, when the scopes could not be written, that it shows there only
// until the program closes.
AppTask bind_and_tell(Korvel& state, ManagedSession& s, const BindTarget& target) {
  // Both mapper and server_name are dereferenced unchecked, so callers must have established them.
  const std::string name = scope_display_name(*s.mapper, target);
  const std::string& server = *s.server_name;
  set_entry(state.map_scopes, target, server, true);
  std::optional<std::string> failure;
  AppTask task = commit_scope_change(state, &failure);
  std::string text = failure ? fmt::format("'{}' shows on {} only until korvel closes: {}", name, server, *failure)
                             : fmt::format("'{}' now shows on {}", name, server);
  // Undo is offered even when the write failed, since the binding still holds for this run.
  task.append(toast(s, std::move(text), ToastButton{"Undo", {BindToastAction::Kind::UndoBind, target}}));
  return task;
}

}  // namespace

std::optional<BindTarget> bind_target_for_area(const window_kit::MapperLink& mapper, const map::AreaId& area) {
  if (mapper.is_session_or_local(area)) return std::nullopt;
  // An area within an atlas is bound as the whole atlas. One that is not cached is treated as
  // standing alone, because its atlas cannot be looked up.
  if (const auto cached = mapper.cached_area(area); cached && cached->atlas) return BindTarget::atlas(*cached->atlas);
  return BindTarget::area(area);
}

std::string scope_display_name(const window_kit::MapperLink& mapper, const BindTarget& target) {
  std::optional<std::string> name;
  if (const auto* atlas = target.as_atlas()) {
    name = mapper.atlas_name(*atlas);
  } else if (const auto cached = mapper.cached_area(*target.as_area())) {
    name = cached->name;
  }
  return name.value_or("This map");
}

ScopeMatch scope_membership(const config::MapScopes& scopes, const BindTarget& target, std::string_view server) {
  if (const auto* atlas = target.as_atlas()) return scopes.atlas_scope(*atlas, server);
  return scopes.area_scope(*target.as_area(), server);
}

// Binds without asking the current scope or the declined set, unlike the two observers that
// follow.
AppTask bind_target(Korvel& state, session::SessionId session, const BindTarget& target) {
  ManagedSession* s = session_with_server(state, session);
  if (s == nullptr || !s->mapper) return {};
  return bind_and_tell(state, *s, target);
}

AppTask observe_navigation_for_binding(Korvel& state, session::SessionId session, const map::AreaId& area) {
  ManagedSession* s = session_with_server(state, session);
  if (s == nullptr || !s->mapper) return {};
  const std::optional<BindTarget> target = bind_target_for_area(*s->mapper, area);
  // A map bound anywhere already is the user's choice; navigation never
  // rebinds it.
  if (!target || scope_membership(state.map_scopes, *target, *s->server_name) != ScopeMatch::Everywhere) return {};
  // Pressing Undo puts the target in this set; without the test, the next move within the same map
  // could bind it again at once.
  if (s->bind_tracker.declined.contains(*target)) return {};
  return bind_and_tell(state, *s, *target);
}

AppTask observe_locate_for_binding(Korvel& state, session::SessionId session, const map::AreaId& area) {
  ManagedSession* s = session_with_server(state, session);
  if (s == nullptr) return {};
  sessions::BindTracker& tracker = s->bind_tracker;
  const std::optional<BindTarget> target = s->mapper ? bind_target_for_area(*s->mapper, area) : std::nullopt;
  if (!target || scope_membership(state.map_scopes, *target, *s->server_name) != ScopeMatch::Everywhere ||
      tracker.declined.contains(*target)) {
    // Whatever makes a target ineligible also ends the streak, so the count covers only
    // uninterrupted sightings of one target.
    tracker.locate_candidate.reset();
    return {};
  }
  // Targets are compared, not areas: two areas of one cached atlas continue the same streak.
  if (tracker.locate_candidate != target) {
    tracker.locate_candidate = target;
    tracker.locate_streak = 1;
    return {};
  }
  // The first sighting set the streak to 1. With a threshold of 3, for instance, the second makes
  // it 2 and returns, and the third makes it 3 and binds.
  if (++tracker.locate_streak < sessions::kLocateStreakToBind) return {};
  tracker.locate_candidate.reset();
  return bind_and_tell(state, *s, *target);
}

AppTask associate_created_area(Korvel& state, session::SessionId session, const map::AreaId& area) {
  if (!state.account.snapshot()->signed_in) return {};
  ManagedSession* s = session_with_server(state, session);
  if (s == nullptr || !s->mapper) return {};
  const std::optional<BindTarget> target = bind_target_for_area(*s->mapper, area);
  // Creation does not ask the declined set: the scripts made this map here,
  // so it shows here without a toast, unless the binding cannot be kept.
  if (!target || scope_membership(state.map_scopes, *target, *s->server_name) == ScopeMatch::Here) return {};
  set_entry(state.map_scopes, *target, *s->server_name, true);
  std::optional<std::string> failure;
  AppTask task = commit_scope_change(state, &failure);
  if (failure) {
    task.append(toast(*s, fmt::format("'{}' shows on {} only until korvel closes: {}",
                                      scope_display_name(*s->mapper, *target), *s->server_name, *failure)));
  }
  return task;
}

AppTask offer_map_rescue(Korvel& state, session::SessionId session, const map::AreaId& area,
                         const std::optional<map::AtlasId>& atlas, const std::optional<std::string>& name) {
  ManagedSession* s = session_with_server(state, session);
  if (s == nullptr) return {};
  // Built from the arguments rather than the mapper's cache, so the offer also works for a session
  // without a mapper.
  const BindTarget target = atlas ? BindTarget::atlas(*atlas) : BindTarget::area(area);
  // Everywhere and Here need no offer, as the map already shows on this server.
  if (scope_membership(state.map_scopes, target, *s->server_name) != ScopeMatch::Elsewhere) return {};
  std::string shown;
  if (name && !name->empty()) {
    shown = *name;
  } else {
    shown = s->mapper ? scope_display_name(*s->mapper, target) : "another map";
  }
  const config::HostKeySet servers = entries_of(state.map_scopes, target);
  const std::string servers_text = servers.empty() ? "another server" : fmt::format("{}", fmt::join(servers, ", "));
  // Tested last, so a target is marked as offered only when its toast really follows; each target
  // is offered once per session tracker.
  if (!s->bind_tracker.rescue_offered.insert(target).second) return {};
  return toast(*s, fmt::format("Rooms here match '{}' (shown on {})", shown, servers_text),
               ToastButton{"Show here too", {BindToastAction::Kind::ShowHere, target}});
}

AppTask handle_bind_toast_action(Korvel& state, session::SessionId session) {
  ManagedSession* s = state.sessions.get_mut(session);
  if (s == nullptr) return {};
  // Taking the toast off first makes a second press find nothing. The action below refers into
  // this local copy, so it stays valid even if a new toast is shown on the session.
  const std::optional<sessions::SessionToast> taken = std::exchange(s->toast, std::nullopt);
  if (!taken || !taken->button || !s->server_name) return {};
  const BindToastAction& action = taken->button->action;
  if (action.kind == BindToastAction::Kind::ShowHere) {
    set_entry(state.map_scopes, action.target, *s->server_name, true);
  } else {
    // Undo also counts as a refusal: the observers then leave this target alone, while bind_target
    // and the Show here too button can still bind it.
    s->bind_tracker.declined.insert(action.target);
    if (s->bind_tracker.locate_candidate == action.target) s->bind_tracker.locate_candidate.reset();
    set_entry(state.map_scopes, action.target, *s->server_name, false);
  }
  std::optional<std::string> failure;
  AppTask task = commit_scope_change(state, &failure);
  if (failure) task.append(toast(*s, fmt::format("The map scopes could not be saved: {}", *failure)));
  return task;
}

}  // namespace korvel::ui::app
