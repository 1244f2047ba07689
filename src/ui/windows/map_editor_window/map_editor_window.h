#pragma once

// The map editor window's place in the application: the session's map link
// it was opened with, its server, and the window's own state over the
// session's mapper.

#include <memory>
#include <optional>
#include <string>

#include "core/config/map_scopes.h"
#include "ui/window_kit/mapper_link.h"

// The window's own state and messages are in model.h; the application's
// state and message type hold them boxed, so that the files that don't
// route the map editor don't parse it.
namespace korvel::ui::map_editor_window {
struct Model;
struct MessageBox;

// The message that tells a window the map scopes are now `scopes`, boxed.
[[nodiscard]] std::shared_ptr<const MessageBox> scopes_replaced(config::MapScopes scopes);
}  // namespace korvel::ui::map_editor_window

namespace korvel::ui {

struct MapEditorWindow {
  std::shared_ptr<window_kit::MapperLink> mapper;
  std::optional<std::shared_ptr<const std::string>> server;  // the server whose map it edits
  config::MapScopes scopes;                                   // the window's copy
  // The editor over the link's mapper; none when the link has no map.
  std::shared_ptr<map_editor_window::Model> model = nullptr;
};

}  // namespace korvel::ui
