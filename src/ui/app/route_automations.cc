#include "ui/app/routes.h"

#include "ui/app/update.h"

namespace korvel::ui::app {

window_kit::WindowSettings automations_window_settings() {
  return {{1024.0F, 768.0F}, {900.0F, 560.0F}, true, std::nullopt};
}

// The window's messages change nothing yet.
AppTask route_automations(Korvel& state, message::Automations m) {
  if (!state.automations_windows.contains(m.window)) warn_unknown_window(m.window);
  return AppTask::none();
}

AppTask automations_opened(Korvel& state, message::AutomationsOpened m) {
  state.automations_windows.insert_or_assign(m.window, AutomationsWindow{std::move(m.server), m.session});
  return AppTask::none();
}

AppTask open_automations(message::OpenAutomations m) {
  return open_window(automations_window_settings(), [server = std::move(m.server), session = m.session](WindowId id) {
    return message::AutomationsOpened{server, id, session};
  });
}

}  // namespace korvel::ui::app
