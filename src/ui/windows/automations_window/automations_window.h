#pragma once

// The automations window's place in the application: the record the
// application keeps per window, holding the window's state (state.h),
// which the application's route hands every message of the window.

#include <memory>
#include <string>

#include "core/session/session_id.h"

namespace korvel::ui::automations_window {
struct State;
// One message of the window (message.h), boxed, so that the application's
// own message type does not carry the window's whole catalogue into every
// file that includes it.
struct MessageBox;
}  // namespace korvel::ui::automations_window

namespace korvel::ui {

struct AutomationsWindow {
  AutomationsWindow() = default;
  AutomationsWindow(std::shared_ptr<const std::string> server_name, session::SessionId id,
                    std::shared_ptr<automations_window::State> window_model = nullptr)
      : server(std::move(server_name)), session(id), model(std::move(window_model)) {}

  std::shared_ptr<const std::string> server;  // the game server it edits
  session::SessionId session = 0;
  // Built when the platform window exists; none for a record made without it.
  std::shared_ptr<automations_window::State> model;
};

}  // namespace korvel::ui
