#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/config/home.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"

namespace korvel::session {

// What the user interface hands over to start a session.
struct SessionParams {
  SessionId id = 0;
  config::Home home;                             // where the session's logs and settings live
  std::shared_ptr<const std::string> server;     // the server's directory name
  std::shared_ptr<const std::string> character;  // the profile name
  std::shared_ptr<const std::string> subtext;    // the profile's second text
  // Empties the session's script widgets (at start and at every reload).
  std::function<void()> widget_reset;
};

inline constexpr std::string_view kLoadingSession = "Loading session...";

// Starts the session's runtime thread and registers the session; returns the
// receiver of its events, the first being the "Loading session..." batch.
EventReceiver spawn(std::shared_ptr<const SessionParams> params);

}  // namespace korvel::session
