#pragma once

// The files a running session reads and writes, as plain functions of the
// home directory and the session's names: the session's tasks call them on
// the blocking pool, so nothing here may touch the session itself.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "core/session/runtime_action.h"

namespace korvel::ui::sessions {

// The settings, or the defaults for a session without a home.
[[nodiscard]] config::Settings read_settings(const config::Home* home);

// What a runtime that reported ready is given first: the server's saved
// automations (none without a home), then the settings.
struct RuntimeFiles {
  std::vector<session::RuntimeAction> automations;
  config::Settings settings;
};
[[nodiscard]] RuntimeFiles read_runtime_files(const config::Home* home, std::string_view server);

// The connect request of a profile on its server, its text sent on connect
// expanded (the password kept out of echo and log).
[[nodiscard]] Result<session::RuntimeAction::Connect> read_connect_request(const config::Home& home,
                                                                          std::string_view server,
                                                                          std::string_view profile);

// Applies `edit` to what the server's file holds and writes it back, one
// edit at a time across sessions, so two sessions of one server do not undo
// each other's. A file that cannot be read is never written over: `edit`
// then applies to `fallback` alone.
struct ServerFileEdit {
  config::ServerConfig config;  // the edited configuration
  bool from_file = false;
  std::optional<std::string> save_error;
};
[[nodiscard]] ServerFileEdit edit_server_file(const config::Home* home, std::string_view server,
                                              const config::ServerConfig& fallback,
                                              const std::function<void(config::ServerConfig&)>& edit);

}  // namespace korvel::ui::sessions
