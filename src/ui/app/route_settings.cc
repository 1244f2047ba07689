#include "ui/app/routes.h"

#include "ui/app/update.h"

namespace korvel::ui::app {

namespace window_command = window_kit::window_command;

window_kit::WindowSettings settings_window_settings() {
  return {{1024.0F, 768.0F}, {640.0F, 480.0F}, true, std::nullopt};
}

AppTask route_settings(Korvel& state, message::Settings m) {
  auto it = state.settings_windows.find(m.window);
  if (it == state.settings_windows.end()) {
    warn_unknown_window(m.window);
    return AppTask::none();
  }
  if (const auto* select = std::get_if<settings_window::SelectTab>(&m.message)) it->second.tab = select->tab;
  return AppTask::none();
}

AppTask settings_opened(Korvel& state, message::SettingsOpened m) {
  state.settings_windows.insert_or_assign(m.window, SettingsWindow{});
  return AppTask::none();
}

AppTask open_settings(const Korvel& state) {
  if (!state.settings_windows.empty()) {
    return AppTask::window(window_command::Focus{state.settings_windows.begin()->first});
  }
  return open_window(settings_window_settings(), [](WindowId id) { return message::SettingsOpened{id}; });
}

}  // namespace korvel::ui::app
