#pragma once

#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

// Makes a change of the live map scopes effective: writes map-scopes.json
// (a failed write is logged and leaves the previous file whole), gives every
// open mapper its new exclusions and every map editor window a fresh copy.
[[nodiscard]] AppTask commit_scope_change(Korvel& state);

// Wakes the background sync of every session's mapper once.
void poke_all_mappers(Korvel& state);

}  // namespace korvel::ui::app
