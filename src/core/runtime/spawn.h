#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/automation/send_guard.h"
#include "core/config/home.h"
#include "core/engine/engine_factory.h"
#include "core/engine/script_engine.h"
#include "core/lines/styled_line.h"
#include "core/runtime/map_loading.h"
#include "core/session/action_sender.h"
#include "core/session/session_event.h"
#include "core/session/session_id.h"

namespace korvel::runtime {

// What the user interface hands over to start a session.
struct SessionParams {
  session::SessionId id = 0;
  config::Home home;                             // where the session's logs and settings live
  std::shared_ptr<const std::string> server;     // the server's directory name
  std::shared_ptr<const std::string> character;  // the profile name
  std::shared_ptr<const std::string> subtext;    // the profile's second text
  // Empties the session's script widgets (at start and at every reload).
  std::function<void()> widget_reset;
  // Builds the script engine at start and at every reload. Absent: the
  // session runs without scripts.
  engine::ScriptEngineFactory engine_factory;
  // Loads the session's maps once its runtime starts. Absent: the session
  // has no maps to load.
  MapLoader load_maps{};
  // The session's map storage's write problem, if any. Absent: none to say.
  MapWriteProblem map_write_problem{};
  // Whether the session's trigger managers count their triggers' commands;
  // lifted only by benchmarks that measure sending.
  automation::SendGuarding send_guarding = automation::SendGuarding::On;
};

inline constexpr std::string_view kLoadingSession = "Loading session...";
// The line of that notice, shown as a line of its own.
[[nodiscard]] lines::SharedStyledLine loading_session_line();

// Tells one runtime to end, once. It holds the runtime's inbound queue from
// the moment the runtime is spawned, so a session closed before its runtime
// reported ready still ends its thread (and the exit join does not wait).
class ShutdownHandle {
 public:
  ShutdownHandle() = default;
  ShutdownHandle(session::ActionSender actions, std::shared_ptr<engine::ScriptTermination> scripts)
      : actions_(std::move(actions)), scripts_(std::move(scripts)) {}

  // Sends the shutdown on the first call and ends the session's JavaScript
  // from this thread: the runtime thread takes the shutdown only between
  // actions, and a script that never returns would keep it from ever
  // getting there. Later calls do nothing. A runtime that has already
  // ended is not reported.
  void shut_down();
  [[nodiscard]] bool armed() const { return actions_.has_value(); }

 private:
  std::optional<session::ActionSender> actions_;
  std::shared_ptr<engine::ScriptTermination> scripts_;
};

struct Spawned {
  session::EventReceiver events;
  ShutdownHandle shutdown;
};

// Starts the session's runtime thread and registers the session; returns the
// receiver of its events, the first being the "Loading session..." batch,
// and the handle that ends the runtime.
Spawned spawn_session(std::shared_ptr<const SessionParams> params);
session::EventReceiver spawn(std::shared_ptr<const SessionParams> params);

}  // namespace korvel::runtime
