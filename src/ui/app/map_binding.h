#pragma once

// Binding the maps a session's scripts use to the session's server: an
// unassigned area (or its atlas) that the scripts navigate into, stand in
// for ten location reports in a row, or create becomes shown on that
// server, with a toast on the session's pane that says so and can take it
// back; a map bound to other servers only, where a script found a room of
// this server, is offered to show here too. Every change of a scope goes
// through commit_scope_change.

#include <optional>
#include <string>

#include "ui/app/korvel.h"
#include "ui/app/message.h"
#include "ui/sessions/bind_tracker.h"

namespace korvel::ui::app {

using sessions::BindTarget;

// None for a session-only area or one held in a local file; else the area's
// atlas when the snapshot says it has one, else the area.
[[nodiscard]] std::optional<BindTarget> bind_target_for_area(const window_kit::MapperLink& mapper,
                                                             const map::AreaId& area);
// The area's name, or one of the atlas's names; "This map" when the
// snapshot knows none.
[[nodiscard]] std::string scope_display_name(const window_kit::MapperLink& mapper, const BindTarget& target);
[[nodiscard]] config::ScopeMatch scope_membership(const config::MapScopes& scopes, const BindTarget& target,
                                                  std::string_view server);

// Each returns nothing to do when no open session has the id.
[[nodiscard]] AppTask bind_target(Korvel& state, session::SessionId session, const BindTarget& target);
[[nodiscard]] AppTask observe_navigation_for_binding(Korvel& state, session::SessionId session,
                                                     const map::AreaId& area);
[[nodiscard]] AppTask observe_locate_for_binding(Korvel& state, session::SessionId session, const map::AreaId& area);
[[nodiscard]] AppTask associate_created_area(Korvel& state, session::SessionId session, const map::AreaId& area);
[[nodiscard]] AppTask offer_map_rescue(Korvel& state, session::SessionId session, const map::AreaId& area,
                                       const std::optional<map::AtlasId>& atlas,
                                       const std::optional<std::string>& name);
// The toast's button was pressed: the toast goes, and its action is done.
[[nodiscard]] AppTask handle_bind_toast_action(Korvel& state, session::SessionId session);

}  // namespace korvel::ui::app
