/*
 * Opens automations windows and carries messages between them and the application. A request first
 * looks for a matching window to focus; otherwise a new one opens, and its model is built only
 * once its id is known. From then on its messages run through the window's own update, and an
 * event from that update reloads sessions. The windows meet in `state.automations_windows`, keyed
 * by window id.
 */
#include "ui/app/routes.h"

#include "core/config/server.h"
#include "ui/app/automations_messages.h"
#include "core/config/settings.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/automations_window/update.h"

namespace korvel::ui::app {

namespace {

AppTask to_app(WindowId window, window_kit::Task<automations_window::Message> task) {
  return std::move(task)
      .map([window](automations_window::Message inner) { return automations_message(window, std::move(inner)); })
      .for_window(window);
}

}  // namespace

window_kit::WindowSettings automations_window_settings() {
  return {{1024.0F, 768.0F}, {900.0F, 560.0F}, true, std::nullopt};
}

AppTask route_automations(Korvel& state, message::Automations m) {
  auto found = state.automations_windows.find(m.window);
  if (found == state.automations_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  // An entry may hold no model and a message may be null; either is dropped here because both are
  // dereferenced below.
  if (!found->second.model || !m.message) return AppTask::none();
  auto& model = *found->second.model;
  auto out = automations_window::update(model, m.message->message);
  AppTask task = to_app(m.window, std::move(out.task));
  // Saved edits take effect at once: every open session of the server
  // drops its hotkeys and reloads its runtime.
  if (out.event) {
    for (const auto& [id, session] : state.sessions.sessions()) {
      if (session.server_name && *session.server_name == out.event->server) {
        task.append(AppTask::deliver(message::Session{id, sessions::Reload{}}));
      }
    }
  }
  return task;
}

AppTask automations_opened(Korvel& state, message::AutomationsOpened m) {
  auto model = std::make_shared<automations_window::State>();
  model->server = m.server ? *m.server : std::string();
  model->home = std::make_shared<const config::Home>(state.home);
  model->cloud = state.account.handles();
  model->session = m.session;
  model->window = m.window;
  // If the server cannot be loaded, `host` keeps the value it was constructed with and the window
  // still opens.
  if (auto server = config::load_server(state.home, model->server)) model->host = server->config.host;
  model->advanced = config::load_settings(state.home).advanced_scripting_features;
  // The loads are built from the model, so its fields must be filled before this call.
  AppTask task = to_app(m.window, automations_window::opening_loads(*model));
  state.automations_windows.insert_or_assign(m.window, AutomationsWindow{std::move(m.server), m.session, model});
  return task;
}

AppTask open_automations(const Korvel& state, message::OpenAutomations m) {
  // One window per session (per server, without one): a second press
  // brings the open one forward.
  for (const auto& [id, open] : state.automations_windows) {
    // A missing server counts as an empty name, just as when the model is filled. The same session
    // with another server gets its own window.
    const bool same_server = (open.server ? *open.server : std::string()) == (m.server ? *m.server : std::string());
    if (open.session == m.session && same_server) return AppTask::window(window_kit::window_command::Focus{id});
  }
  return open_window(automations_window_settings(), [server = std::move(m.server), session = m.session](WindowId id) {
    return message::AutomationsOpened{server, id, session};
  });
}

}  // namespace korvel::ui::app
