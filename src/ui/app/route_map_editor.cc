/*
 * Opens map editor windows over a session's mapper and carries their messages to the model's
 * update. Opening first gives the mapper the application's current area and scope exclusions, then
 * builds the model and registers the window, with or without one. Events that reach past the
 * window change the application's area preferences or map scopes, or open the settings. Location
 * broadcasts skip the router and go straight to the update of each window that has a model.
 */
#include "ui/app/routes.h"

#include <chrono>

#include "base/log.h"
#include "base/overloaded.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/mapper/atlas_cache.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "ui/app/area_prefs.h"
#include "ui/app/map_editor_messages.h"
#include "ui/app/map_scopes_commit.h"
#include "ui/app/update.h"
#include "ui/windows/map_editor_window/area_list/area_list.h"
#include "ui/windows/map_editor_window/inspector/cloud_secret_marks.h"

namespace korvel::ui::app {
namespace {

namespace me = map_editor_window;

AppTask to_app(WindowId id, window_kit::Task<me::Message> task) {
  return std::move(task)
      .map([id](me::Message m) { return map_editor_message(id, std::move(m)); })
      .for_window(id);
}

// The window's state over the session's mapper, as it first shows: the
// first map of the list on the canvas, the area list 18 % wide and the
// inspector after the canvas.
std::shared_ptr<me::Model> build_model(const Korvel& state, const mapper::Mapper& map, WindowId id,
                                       const std::optional<SharedText>& server) {
  std::optional<std::string> name;
  if (server && *server) name = **server;
  auto home = std::make_shared<const config::Home>(state.home);
  // The model gets a clone of the scopes, so the application's own set changes only through the
  // deltas of a `ScopesChanged` event.
  auto model = std::make_shared<me::Model>(map, id, std::move(name), state.map_scopes.clone(), state.entity_clipboard,
                                           home);
  model->cloud = state.account.handles();
  model->secret_marks = me::inspector::cloud_secret_marks_route(model->cloud.client);
  // This and the two functions below read the server list afresh at each call, so servers added
  // later appear. They share ownership of `home` because they are stored in the model and outlive
  // this function. An unreadable list gives an empty result.
  model->server_names = [home] {
    std::vector<std::string> names;
    if (auto servers = config::list_servers(*home)) {
      for (const config::Server& s : *servers) names.push_back(s.name);
    }
    return names;
  };
  model->server_hosts = [home] {
    std::vector<me::modals::ServerHost> hosts;
    if (auto servers = config::list_servers(*home)) {
      for (const config::Server& s : *servers) hosts.push_back({s.name, s.config.host});
    }
    return hosts;
  };
  model->host_entries = [home] {
    std::vector<config::HostEntry> hosts;
    if (auto servers = config::list_servers(*home)) {
      for (const config::Server& s : *servers) hosts.push_back({s.name, s.config.host, s.config.port});
    }
    return hosts;
  };
  model->editor.set_area(
      me::area_list::first_area_id(*map.get_current_atlas(), map.backend()->ephemeral_area_ids()));
  const config::Settings settings = config::load_settings(state.home);
  // The dismissal is stored as a program version, so it holds only while that version runs; under
  // another version the banner shows again.
  model->banner_dismissed = settings.dismissed_signin_banner_version == std::string(config::kProgramVersion);
  // Without a server there is no scope to narrow the list by, so every atlas is shown.
  model->show_all_atlases = !model->server_name;
  // Both steps read the finished model, so they follow the choice of area and the flags above.
  me::refresh_seen_rev(*model);
  me::resync_inspector(*model);
  return model;
}

AppTask handle_event(Korvel& state, const me::Event& event) {
  return std::visit(Overloaded{
                        [](const me::event::SignInRequested&) { return AppTask::deliver(message::OpenSettings{}); },
                        [&](const me::event::AreaPrefsChanged& e) {
                          // The system clock's tick may differ from that of `UtcTime`, so the time
                          // is converted explicitly, dropping any finer fraction.
                          const auto now = std::chrono::time_point_cast<config::UtcTime::duration>(
                              std::chrono::system_clock::now());
                          return disabled_areas_chosen(state, e.disabled, now);
                        },
                        [&](const me::event::ScopesChanged& e) {
                          // The deltas are applied in the order given, and the whole batch is then
                          // committed once.
                          for (const config::ScopeDelta& delta : e.deltas) state.map_scopes.apply(delta);
                          return commit_scope_change(state);
                        },
                    },
                    event);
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
  MapEditorWindow& window = it->second;
  if (!m.message) return AppTask::none();
  const me::Message& message = m.message->message;
  // The window keeps its own copy of the scopes beside the model's, and it is refreshed even when
  // there is no model to update.
  if (const auto* replaced = std::get_if<me::ScopesReplaced>(&message)) window.scopes = replaced->scopes;
  if (!window.model) return AppTask::none();
  me::Update out = me::update(*window.model, message);
  AppTask task = to_app(m.window, std::move(out.task));
  if (out.event) task.append(handle_event(state, *out.event));
  return task;
}

AppTask map_editor_opened(Korvel& state, message::MapEditorOpened m) {
  // The exclusions are looked up by server, so both are needed. They are set before the model is
  // built, because building it picks the first area from the mapper's current atlas.
  if (m.mapper && m.server) {
    m.mapper->set_disabled_areas(state.disabled_areas);
    m.mapper->set_scope_exclusions(state.map_scopes.excluded_atlases(*m.server),
                                   state.map_scopes.excluded_areas(*m.server));
  }
  MapEditorWindow window{m.mapper, std::nullopt, state.map_scopes, nullptr};
  if (m.server) window.server = m.server;
  if (m.mapper && m.mapper->map() != nullptr) {
    // Without a mapper, or with one that has no map yet, the model stays null.
    window.model = build_model(state, *m.mapper->map(), m.window, window.server);
    // Signing in would not bring cloud maps back: the editor says why they are off.
    if (auto why = m.mapper->cloud_off_reason()) {
      window.model->notices.push_back(std::move(*why));
      // The sign-in banner is hidden for this window only; the stored setting is not touched.
      window.model->banner_dismissed = true;
    }
  }
  // Registered even without a model, so that later messages find the window and are dropped
  // quietly instead of being reported as unknown.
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
  AppTask task;
  std::optional<map::RoomKey> room;
  // A location without a room leaves `room` empty, and that is still sent, so the editors learn
  // that no room is current.
  if (m.room) room = map::RoomKey{m.area, *m.room};
  for (auto& [id, window] : state.map_editor_windows) {
    if (!window.model) continue;
    task.append(to_app(id, me::update(*window.model, me::message::LocationChanged{room}).task));
  }
  return task;
}

}  // namespace korvel::ui::app
