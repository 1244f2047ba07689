#pragma once

#include <optional>
#include <string>

#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app {

// Makes a change of the live map scopes effective: writes map-scopes.json
// (a failed write is logged and leaves the previous file whole), gives every
// open mapper its new exclusions and every map editor window a fresh copy.
// `write_failure`, when given, receives why the file could not be written,
// for a caller that must not tell the user the change will last.
[[nodiscard]] AppTask commit_scope_change(Korvel& state, std::optional<std::string>* write_failure = nullptr);

// Wakes the background sync of every session's mapper once.
void poke_all_mappers(Korvel& state);

}  // namespace korvel::ui::app
