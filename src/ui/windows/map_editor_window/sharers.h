#pragma once

// What the window learns from the grants the user received: who shared
// each map, the copy families of the listed maps, and the servers received
// maps are placed on by the hosts their sharers named.

#include <vector>

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {

// The received grants, then the storage's listing; none while signed out.
[[nodiscard]] Update fetch_sharers(const Model& m);

// Places each received folder, and each received map outside a folder, on
// the configured servers its hints name. A folder is placed once; a map
// too, once it was placed or already had servers, so a server the user
// took off is never put back. Applied to the window's scopes and returned.
[[nodiscard]] std::vector<config::ScopeDelta> apply_recipient_homing(
    Model& m, const std::vector<cloud::api::ShareGrantRow>& grants, const std::vector<map::Area>& areas);

[[nodiscard]] Update on_sharers_loaded(Model& m, message::SharersLoaded loaded);

}  // namespace korvel::ui::map_editor_window
