/*
 * Reads what a session's runtime needs from the home directory and edits the server's file there.
 * Only values go in and come out, so a call can run on a pool thread while the session lives on
 * elsewhere. A read for a connect stops at the first profile or server file that fails, while an
 * edit goes on with the caller's fallback and reports through its result what became of the file.
 */
#include "ui/sessions/session_files.h"

#include <mutex>

#include "core/config/profile.h"
#include "core/runtime/saved_automations.h"

namespace korvel::ui::sessions {

config::Settings read_settings(const config::Home* home) {
  return home != nullptr ? config::load_settings(*home) : config::Settings{};
}

RuntimeFiles read_runtime_files(const config::Home* home, std::string_view server) {
  RuntimeFiles files;
  if (home != nullptr) files.automations = runtime::load_automation_actions(*home, server);
  files.settings = read_settings(home);
  return files;
}

Result<session::RuntimeAction::Connect> read_connect_request(const config::Home& home, std::string_view server,
                                                             std::string_view profile) {
  auto loaded_profile = config::load_profile(home, server, profile);
  if (!loaded_profile) return std::unexpected(loaded_profile.error().context("Failed to load profile config"));
  auto loaded_server = config::load_server(home, server);
  if (!loaded_server) return std::unexpected(loaded_server.error().context("Failed to load server config"));
  const config::Settings settings = config::load_settings(home);
  std::optional<session::SharedText> on_connect;
  std::vector<std::string> secrets;
  const std::string& text = loaded_profile->config.send_on_connect;
  if (!text.empty()) {
    config::OnConnectText expanded =
        config::expand_send_on_connect(home, server, profile, text, settings.fallback_scramble_phrase);
    // The secret travels apart from the text, in the request's own list, so that the runtime can
    // tell what to keep hidden. An empty one is left out of the list.
    on_connect = session::share_text(std::move(expanded.text));
    if (expanded.secret && !expanded.secret->empty()) secrets.push_back(std::move(*expanded.secret));
  }
  return session::RuntimeAction::Connect{session::share_text(loaded_server->config.host),
                                         session::share_texts(std::move(secrets)), std::move(on_connect),
                                         loaded_server->config.port};
}

ServerFileEdit edit_server_file(const config::Home* home, std::string_view server,
                                const config::ServerConfig& fallback,
                                const std::function<void(config::ServerConfig&)>& edit) {
  // Held over the load, the edit and the save, since a second edit loading in between would write
  // back a configuration without the first. The mutex is not recursive, so `edit` must not call
  // this function.
  static std::mutex one_edit_at_a_time;
  std::lock_guard lock(one_edit_at_a_time);
  // Without a home or a readable file this stays as it is: `edit` changes the copy of `fallback`,
  // from_file is false and save_error is empty. An empty save_error therefore means a save only
  // together with from_file.
  ServerFileEdit out{fallback, false, std::nullopt};
  if (home != nullptr) {
    if (auto loaded = config::load_server(*home, server)) {
      out.config = loaded->config;
      out.from_file = true;
    }
  }
  edit(out.config);
  if (out.from_file) {
    if (auto saved = config::update_server(*home, server, out.config); !saved) {
      out.save_error = saved.error().message();
    }
  }
  return out;
}

}  // namespace korvel::ui::sessions
