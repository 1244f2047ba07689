#include "ui/app/update.h"

#include <algorithm>
#include <thread>
#include <type_traits>

#include "base/log.h"
#include "base/overloaded.h"
#include "ui/app/map_scopes_commit.h"
#include "ui/app/pane_moves.h"

namespace korvel::ui::app {

using window_kit::WindowSettings;
using window_kit::set_url_launcher;
using window_kit::url_launcher;
using window_kit::UrlLauncher;
using window_kit::WindowReply;
using window_kit::WindowOpened;
using window_kit::WindowRawId;
namespace window_command = window_kit::window_command;
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui");
  return l;
}

void warn_unknown_window(WindowId id) { log()->warn("Received message for unknown window index: {}", id); }

AppTask open_window(WindowSettings settings, std::function<Message(WindowId)> opened) {
  return AppTask::window(window_command::Open{settings}, [opened = std::move(opened)](const WindowReply& reply) {
    return opened(std::get<WindowOpened>(reply).id);
  });
}

AppTask open_download_page() {
  const std::string url(korvel_window::kDownloadPageUrl);
  log()->info("opening the download page ({})", url);
  UrlLauncher launcher = url_launcher();
  // The launcher may block on the desktop's handler; nothing waits for it.
  std::thread([url, launcher = std::move(launcher)] {
    Status opened = launcher ? launcher(url) : Status(make_error("no URL launcher"));
    if (!opened) log()->warn("failed to open the download page ({}): {}", url, opened.error().message());
  }).detach();
  return AppTask::none();
}

AppTask window_closed(Korvel& state, WindowId id) {
  state.window_tracker.forget(id);
  state.closing_windows.erase(id);
  if (state.pane_drag && state.pane_drag->window == id) state.pane_drag.reset();

  if (auto it = state.main_windows.find(id); it != state.main_windows.end()) {
    KorvelWindow closed = std::move(it->second);
    state.main_windows.erase(it);
    std::vector<layout::PaneRef> leaves;
    for (const auto& cluster : closed.layout.clusters) cluster.node.collect_into(leaves);
    std::vector<session::SessionId> closing;
    for (const auto& pane : leaves) {
      if (pane.pane == 0) closing.push_back(pane.session);
    }
    std::ranges::sort(closing);
    closing.erase(std::unique(closing.begin(), closing.end()), closing.end());
    std::vector<layout::PaneRef> orphans;
    for (const auto& pane : leaves) {
      if (pane.pane != 0 && !std::ranges::binary_search(closing, pane.session)) orphans.push_back(pane);
    }
    for (session::SessionId s : closing) state.sessions.shutdown_and_remove(s);
    AppTask purge = purge_sessions_from_windows(state, closing);
    for (const auto& pane : orphans) {
      if (state.sessions.contains(pane.session)) place_pane_in_windows(state, pane.session, pane.pane, {});
    }
    if (state.main_windows.empty()) {
      purge.append(AppTask::window(window_command::Exit{}));
    }
    return purge;
  }
  if (state.automations_windows.erase(id) > 0) return AppTask::none();
  if (state.settings_windows.erase(id) > 0) return AppTask::none();
  state.map_editor_windows.erase(id);
  return AppTask::none();
}

// A torn-off pane's window exists: the pane becomes its only cluster with
// the menu closed, and the window it came from closes when that left it
// empty (the new window counts, so the last pane's window can go too).
AppTask torn_off_window_opened(Korvel& state, WindowId id, layout::PaneRef pane, std::optional<WindowId> source) {
  KorvelWindow window(id, state.account.handles(), state.home);
  AppTask task;
  if (state.sessions.contains(pane.session)) {
    window.layout.push_cluster(pane);
    window.menu_open = false;
    window.rebuild_grid();
    task.append(AppTask::deliver(message::Main{id, korvel_window::FocusSession{pane.session}}));
  }
  state.main_windows.insert_or_assign(id, std::move(window));
  if (source) {
    auto it = state.main_windows.find(*source);
    if (it != state.main_windows.end() && !it->second.pane_grid) task.append(close_emptied_windows(state, {*source}));
  }
  return task;
}

AppTask measure_window(WindowId id) {
  return AppTask::window(window_command::QueryGeometry{id}, [id](const WindowReply& reply) {
    return Message(message::WindowTracking{id, std::get<window::TrackingEvent>(reply)});
  });
}

AppTask carry_out(Korvel& state, WindowId window, korvel_window::Action action) {
  return std::visit(
      Overloaded{
          [](korvel_window::action::OpenAutomations a) {
            return AppTask::deliver(message::OpenAutomations{std::move(a.server), a.session});
          },
          [](korvel_window::action::OpenMapEditor a) {
            return AppTask::deliver(message::OpenMapEditor{std::move(a.mapper), std::move(a.server)});
          },
          [](korvel_window::action::BroadcastLocation a) {
            return AppTask::deliver(message::BroadcastLocation{a.area, a.room});
          },
          [&](korvel_window::action::CloseSession a) { return close_session(state, a.session); },
          [&](korvel_window::action::PaneDragStarted a) {
            state.pane_drag = PaneDrag{window, a.pane, a.pane_ref, std::nullopt};
            // Where the pane is released decides which window takes it, so
            // every main window's place on the screen must be current.
            AppTask task;
            for (const auto& [id, main] : state.main_windows) task.append(measure_window(id));
            return task;
          },
          [&](korvel_window::action::PaneDragEnded) {
            state.pane_drag.reset();
            return AppTask::none();
          },
          [&](korvel_window::action::PaneDragCanceled a) { return finish_drag_canceled(state, window, a.pane); },
          [](korvel_window::action::OpenSettings) { return AppTask::deliver(message::OpenSettings{}); },
          [](korvel_window::action::OpenDownloadPage) { return open_download_page(); },
          [&](korvel_window::action::RemindUpgradeLater) {
            state.account.hide_upgrade_for_this_run();
            state.account.recompute_upgrade_prompt();
            return AppTask::none();
          },
          [&](korvel_window::action::SkipUpgradeVersion) {
            state.account.dismiss_upgrade_for_version();
            return AppTask::none();
          },
          [&](korvel_window::action::DismissWarnings) {
            state.startup_warnings.clear();
            return AppTask::none();
          },
      },
      std::move(action));
}

AppTask route_main(Korvel& state, message::Main m) {
  auto it = state.main_windows.find(m.window);
  if (it == state.main_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  korvel_window::Update result = it->second.update(std::move(m.message), state.sessions);
  const WindowId id = m.window;
  AppTask task = std::move(result.task).map([id](korvel_window::Message inner) -> Message {
    return message::Main{id, std::move(inner)};
  });
  if (result.event) task.append(carry_out(state, id, std::move(*result.event)));
  return task;
}

// The session's own update; the messages of its tasks come back tagged with
// the session.
AppTask update_session(sessions::ManagedSession& session, sessions::Message message) {
  const session::SessionId id = session.session_id;
  return session.update(std::move(message)).map([id](sessions::Message inner) -> Message {
    return message::Session{id, std::move(inner)};
  });
}

// A script's pane opens in its session and then in a window; the event is
// read before the session takes it.
AppTask route_session_event(Korvel& state, message::SessionEvent m) {
  auto* session = state.sessions.get_mut(m.session);
  if (session == nullptr) return AppTask::none();
  std::optional<std::pair<std::uint32_t, PanePlacement>> opened;
  std::optional<std::uint32_t> closed;
  if (const auto* e = std::get_if<session::SessionEvent::PaneOpened>(&m.event.value)) {
    const PanePlacement placement{e->notice.size, e->notice.reference,
                                  static_cast<PaneDirection>(std::min<std::uint32_t>(e->notice.direction, 3))};
    opened.emplace(e->notice.pane.key, placement);
  } else if (const auto* e = std::get_if<session::SessionEvent::PaneClosed>(&m.event.value)) {
    closed = e->pane;
  }
  AppTask task = update_session(*session, sessions::Event{std::move(m.event)});
  if (opened) place_pane_in_windows(state, m.session, opened->first, opened->second);
  if (closed) task.append(remove_pane_from_windows(state, m.session, *closed));
  return task;
}

AppTask route_session(Korvel& state, message::Session m) {
  if (std::holds_alternative<sessions::Close>(m.message)) return close_session(state, m.session);
  if (std::holds_alternative<sessions::ToastAction>(m.message)) return AppTask::none();
  AppTask task;
  if (const auto* location = std::get_if<sessions::MapLocation>(&m.message)) {
    task.append(AppTask::deliver(message::BroadcastLocation{location->area, location->room}));
  }
  auto* session = state.sessions.get_mut(m.session);
  if (session == nullptr) return AppTask::none();
  task.append(update_session(*session, std::move(m.message)));
  return task;
}

void update_map_editor(MapEditorWindow& window, map_editor_window::Message message) {
  if (auto* replaced = std::get_if<map_editor_window::ScopesReplaced>(&message)) {
    window.scopes = std::move(replaced->scopes);
  }
}

AppTask track(Korvel& state, message::WindowTracking m) {
  state.window_tracker.record(m.window, m.event);
  if (const auto* moved = std::get_if<window::CursorMoved>(&m.event)) {
    if (state.pane_drag && state.pane_drag->window == m.window && !state.pane_drag->first_cursor) {
      state.pane_drag->first_cursor = moved->position;
    }
  }
  return AppTask::none();
}

}  // namespace

WindowSettings main_window_settings() { return {{1024.0F, 768.0F}, {640.0F, 400.0F}, false, std::nullopt}; }
WindowSettings automations_window_settings() { return {{1024.0F, 768.0F}, {900.0F, 560.0F}, true, std::nullopt}; }
WindowSettings map_editor_window_settings() { return {{1024.0F, 768.0F}, {600.0F, 400.0F}, true, std::nullopt}; }
WindowSettings settings_window_settings() { return {{1024.0F, 768.0F}, {640.0F, 480.0F}, true, std::nullopt}; }

AppTask close_session(Korvel& state, session::SessionId session) {
  if (!state.sessions.contains(session)) return AppTask::none();
  state.sessions.shutdown_and_remove(session);
  log()->info("Closed session {}", session);
  return purge_sessions_from_windows(state, {session});
}

AppTask update(Korvel& state, Message message) {
  return std::visit(
      Overloaded{
          [&](message::WindowClosed m) { return window_closed(state, m.window); },
          // The cloud service client is not available yet: the account has
          // no background work whose results could arrive.
          [](message::Account) { return AppTask::none(); },
          [](message::RefreshSession) { return AppTask::none(); },
          [](message::CheckForUpdates) { return AppTask::none(); },
          [&](message::Main m) { return route_main(state, std::move(m)); },
          [&](message::SessionEvent m) { return route_session_event(state, std::move(m)); },
          [&](message::Session m) { return route_session(state, std::move(m)); },
          [&](message::MainWindowOpened m) {
            AppTask task;
            if (m.torn_off) {
              task.append(torn_off_window_opened(state, m.window, *m.torn_off, m.emptied_source));
            } else if (!state.main_windows.contains(m.window)) {
              log()->debug("main window {} opened", m.window);
              state.main_windows.emplace(m.window, KorvelWindow(m.window, state.account.handles(), state.home));
            }
            const WindowId id = m.window;
            task.append(AppTask::window(window_command::QueryGeometry{id}, [id](const WindowReply& reply) {
              return Message(message::WindowTracking{id, std::get<window::TrackingEvent>(reply)});
            }));
            task.append(AppTask::window(window_command::QueryRawId{id}, [](const WindowReply& reply) {
              return Message(message::HookWindowForShutdown{std::get<WindowRawId>(reply).raw});
            }));
            return task;
          },
          [](message::HookWindowForShutdown) { return AppTask::none(); },
          [](message::OpenMainWindow) {
            return open_window(main_window_settings(), [](WindowId id) {
              return message::MainWindowOpened{id, std::nullopt, std::nullopt};
            });
          },
          [&](message::Automations m) {
            if (!state.automations_windows.contains(m.window)) warn_unknown_window(m.window);
            return AppTask::none();
          },
          [&](message::AutomationsOpened m) {
            state.automations_windows.insert_or_assign(m.window, AutomationsWindow{std::move(m.server), m.session});
            return AppTask::none();
          },
          [](message::OpenAutomations m) {
            return open_window(automations_window_settings(),
                               [server = std::move(m.server), session = m.session](WindowId id) {
                                 return message::AutomationsOpened{server, id, session};
                               });
          },
          [&](message::MapEditor m) {
            auto it = state.map_editor_windows.find(m.window);
            if (it == state.map_editor_windows.end()) {
              warn_unknown_window(m.window);
              return AppTask::none();
            }
            update_map_editor(it->second, std::move(m.message));
            return AppTask::none();
          },
          [&](message::MapEditorOpened m) {
            if (m.mapper && m.server) {
              m.mapper->set_disabled_areas(state.disabled_areas);
              m.mapper->set_scope_exclusions(state.map_scopes.excluded_atlases(*m.server),
                                             state.map_scopes.excluded_areas(*m.server));
            }
            MapEditorWindow window{std::move(m.mapper), std::nullopt, state.map_scopes};
            if (m.server) window.server = std::move(m.server);
            state.map_editor_windows.insert_or_assign(m.window, std::move(window));
            return AppTask::none();
          },
          [](message::OpenMapEditor m) {
            return open_window(map_editor_window_settings(),
                               [mapper = std::move(m.mapper), server = std::move(m.server)](WindowId id) {
                                 return message::MapEditorOpened{mapper, server, id};
                               });
          },
          [&](message::Settings m) {
            auto it = state.settings_windows.find(m.window);
            if (it == state.settings_windows.end()) {
              warn_unknown_window(m.window);
              return AppTask::none();
            }
            if (const auto* select = std::get_if<settings_window::SelectTab>(&m.message)) it->second.tab = select->tab;
            return AppTask::none();
          },
          [&](message::SettingsOpened m) {
            state.settings_windows.insert_or_assign(m.window, SettingsWindow{});
            return AppTask::none();
          },
          [&](message::OpenSettings) {
            if (!state.settings_windows.empty()) {
              return AppTask::window(window_command::Focus{state.settings_windows.begin()->first});
            }
            return open_window(settings_window_settings(), [](WindowId id) { return message::SettingsOpened{id}; });
          },
          [&](message::BroadcastLocation m) {
            for (auto& [id, window] : state.map_editor_windows) {
              update_map_editor(window, map_editor_window::Location{m.area, m.room});
            }
            return AppTask::none();
          },
          // Area preferences are reconciled with the cloud service, which is
          // not available yet.
          [](message::ReconcileAreaPrefs) { return AppTask::none(); },
          [](message::AreaPrefsFetched) { return AppTask::none(); },
          [](message::AreaPrefPushed) { return AppTask::none(); },
          [&](message::WindowTracking m) { return track(state, std::move(m)); },
      },
      std::move(message));
}

}  // namespace korvel::ui::app
