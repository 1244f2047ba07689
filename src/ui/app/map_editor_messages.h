#pragma once

// A map editor window's message as the application carries it.

#include <memory>

#include "ui/app/message.h"
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::app {

inline Message map_editor_message(WindowId window, map_editor_window::Message m) {
  return message::MapEditor{window, std::make_shared<const map_editor_window::MessageBox>(std::move(m))};
}

}  // namespace korvel::ui::app
