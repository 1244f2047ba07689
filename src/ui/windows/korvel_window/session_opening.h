#pragma once

// Opening a session from the connect dialog's choice. The files it needs
// (settings, profile, server, the session's folders) are read on the
// blocking pool; the session enters the store and the window when they
// are back, and its runtime starts with the next subscription pass.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "cloud/api/credential_source.h"
#include "core/config/home.h"
#include "core/config/map_scopes.h"
#include "core/config/server.h"
#include "core/config/settings.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::korvel_window {

struct SessionFolders {
  std::filesystem::path maps;   // the cache of the cloud map tier
  std::filesystem::path local;  // the local map tier of this server
};

// The session's folders under the home directory, made when missing. When
// the home cannot be resolved they go into a fresh private directory
// (mode 0700) under the system's temporary directory, never into a fixed
// shared path another user could have planted.
[[nodiscard]] Result<SessionFolders> make_session_folders(const config::Home& home, const std::string& server);

// What opening reads from disk, gathered off the user-interface thread.
struct SessionFiles {
  config::Settings settings;
  // The cloud service of its maps and packages; none contacts none (the
  // settings could not be read).
  std::optional<std::string> cloud_address = std::string(config::kDefaultApiBaseUrl);
  std::string caption;                          // empty when the profile could not be read
  std::optional<config::ServerConfig> server;   // absent when its file could not be read
  std::string server_error;
  // What the map scopes hide from this server.
  config::AtlasIdSet excluded_atlases;
  config::AreaIdSet excluded_areas;
  Result<SessionFolders> folders = make_error("not made");
};
[[nodiscard]] SessionFiles read_session_files(const config::Home& home, const std::string& server,
                                              const std::string& profile);

// The session as the user interface keeps it, before its runtime starts.
// Its maps and packages reach the service with `credentials`, the
// application's one credential; without it, a credential of the session's
// own from the stored token (a session opened outside the application).
[[nodiscard]] sessions::ManagedSession make_managed_session(
    session::SessionId id, const config::Home& home, const std::string& server, const std::string& profile,
    bool connect, SessionFiles files, std::optional<cloud::api::CredentialSource> credentials = std::nullopt);

}  // namespace korvel::ui::korvel_window
