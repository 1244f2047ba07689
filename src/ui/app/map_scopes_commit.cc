/*
 * Carries an edit of the live map scopes to the scopes file, the mappers and the open map editors.
 * commit_scope_change expects state.map_scopes to hold the new value already. File and mappers are
 * updated during the call, while the editors' copies travel in the returned task and arrive only
 * when the caller runs it.
 */
#include "ui/app/map_scopes_commit.h"

#include "ui/sessions/managed_session.h"
#include "ui/windows/map_editor_window/map_editor_window.h"

#include "base/log.h"

namespace korvel::ui::app {

AppTask commit_scope_change(Korvel& state, std::optional<std::string>* write_failure) {
  // Empty associations mean "unassigned" and stay out of the file, but the
  // live copy keeps them.
  config::MapScopes written = state.map_scopes;
  std::erase_if(written.atlases, [](const auto& entry) { return entry.second.entries.empty(); });
  std::erase_if(written.areas, [](const auto& entry) { return entry.second.entries.empty(); });
  // A failed write does not end the commit: mappers and editors below still get the change for
  // this run.
  if (auto saved = written.save(state.home); !saved) {
    logger("korvel_ui")->warn("Failed to persist map scopes: {}", saved.error().message());
    if (write_failure != nullptr) *write_failure = saved.error().message();
  }

  // Exclusions are worked out per server, so a session without a server name is passed over.
  for (const auto& [id, session] : state.sessions.sessions()) {
    if (!session.mapper || !session.server_name) continue;
    session.mapper->set_scope_exclusions(state.map_scopes.excluded_atlases(*session.server_name),
                                         state.map_scopes.excluded_areas(*session.server_name));
  }
  AppTask task;
  for (const auto& [id, window] : state.map_editor_windows) {
    if (window.mapper && window.server && *window.server) {
      window.mapper->set_scope_exclusions(state.map_scopes.excluded_atlases(**window.server),
                                          state.map_scopes.excluded_areas(**window.server));
    }
    // Sent even to an editor with no server, which is skipped only for the exclusions above.
    task.append(AppTask::deliver(message::MapEditor{id, map_editor_window::scopes_replaced(state.map_scopes)}));
  }
  return task;
}

void poke_all_mappers(Korvel& state) {
  for (const auto& [id, session] : state.sessions.sessions()) {
    if (session.mapper) session.mapper->poke();
  }
}

}  // namespace korvel::ui::app
