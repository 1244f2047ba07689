#pragma once

// An Automations window's message as the application carries it.

#include <memory>

#include "ui/app/message.h"
#include "ui/windows/automations_window/message.h"

namespace korvel::ui::app {

inline Message automations_message(WindowId window, automations_window::Message m) {
  return message::Automations{window, std::make_shared<const automations_window::MessageBox>(std::move(m))};
}

}  // namespace korvel::ui::app
