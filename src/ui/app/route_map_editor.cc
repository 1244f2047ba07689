#include "ui/app/routes.h"

#include "ui/app/update.h"

namespace korvel::ui::app {
namespace {

void update_map_editor(MapEditorWindow& window, map_editor_window::Message message) {
  if (auto* replaced = std::get_if<map_editor_window::ScopesReplaced>(&message)) {
    window.scopes = std::move(replaced->scopes);
  }
}

}  // namespace

window_kit::WindowSettings map_editor_window_settings() {
  return {{1024.0F, 768.0F}, {600.0F, 400.0F}, true, std::nullopt};
}

AppTask route_map_editor(Korvel& state, message::MapEditor m) {
  auto it = state.map_editor_windows.find(m.window);
  if (it == state.map_editor_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  update_map_editor(it->second, std::move(m.message));
  return AppTask::none();
}

AppTask map_editor_opened(Korvel& state, message::MapEditorOpened m) {
  if (m.mapper && m.server) {
    m.mapper->set_disabled_areas(state.disabled_areas);
    m.mapper->set_scope_exclusions(state.map_scopes.excluded_atlases(*m.server),
                                   state.map_scopes.excluded_areas(*m.server));
  }
  MapEditorWindow window{std::move(m.mapper), std::nullopt, state.map_scopes};
  if (m.server) window.server = std::move(m.server);
  state.map_editor_windows.insert_or_assign(m.window, std::move(window));
  return AppTask::none();
}

AppTask open_map_editor(message::OpenMapEditor m) {
  return open_window(map_editor_window_settings(),
                     [mapper = std::move(m.mapper), server = std::move(m.server)](WindowId id) {
                       return message::MapEditorOpened{mapper, server, id};
                     });
}

AppTask broadcast_location(Korvel& state, const message::BroadcastLocation& m) {
  for (auto& [id, window] : state.map_editor_windows) {
    update_map_editor(window, map_editor_window::Location{m.area, m.room});
  }
  return AppTask::none();
}

}  // namespace korvel::ui::app
