#pragma once

// The settings window's place in the application. Its tabs (account,
// preferences, security, friends, licences) are not available yet: the
// window opens with a notice saying so.

#include <variant>

namespace korvel::ui::settings_window {

enum class Tab { Account, Preferences, Security, Friends, Licenses };
struct SelectTab {
  Tab tab = Tab::Account;
};
using Message = std::variant<std::monostate, SelectTab>;

}  // namespace korvel::ui::settings_window

namespace korvel::ui {

struct SettingsWindow {
  settings_window::Tab tab = settings_window::Tab::Account;
};

}  // namespace korvel::ui
