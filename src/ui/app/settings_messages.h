#pragma once

// A settings window's message as the application carries it.

#include <memory>

#include "ui/app/message.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {

inline Message settings_message(WindowId window, settings_window::Message m) {
  return message::Settings{window, std::make_shared<const settings_window::MessageBox>(std::move(m))};
}

}  // namespace korvel::ui::app
