#pragma once

// The map editor window's place in the application. The editor (canvas,
// area list, inspector) is not available yet: the window opens with a
// notice saying so. The application already hands it its mapper and the
// live map scopes, as the editor will need them.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cloud/map/map_ids.h"
#include "core/config/map_scopes.h"
#include "ui/windows/map_editor_window/commands/clipboard.h"
#include "ui/window_kit/mapper_link.h"

namespace korvel::ui::map_editor_window {

// The application's own messages to a map editor window.
struct ScopesReplaced {
  config::MapScopes scopes;
};
// A session's current map location; the editor decides whether to follow.
struct Location {
  map::AreaId area;
  std::optional<map::RoomNumber> room;
};
using Message = std::variant<std::monostate, ScopesReplaced, Location>;

}  // namespace korvel::ui::map_editor_window

namespace korvel::ui {

struct MapEditorWindow {
  std::shared_ptr<window_kit::MapperLink> mapper;
  std::optional<std::shared_ptr<const std::string>> server;  // the server whose map it edits
  config::MapScopes scopes;                                   // the window's copy
};

}  // namespace korvel::ui
