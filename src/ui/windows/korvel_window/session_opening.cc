/*
 * Gathers from disk what a new session needs and then puts the session into the window. The opener
 * takes an id and spawns a task that reads the files; its SessionFilesRead message brings them to
 * handle(), which builds the session, stores it, gives it a pane and makes it active. The task
 * works on copies of the home and the request, so it shares no window state while it runs.
 */
#include "ui/windows/korvel_window/session_opening.h"

#include <stdlib.h>

#include <system_error>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "core/config/profile.h"
#include "ui/windows/korvel_window/korvel_window_handlers.h"

namespace korvel::ui::korvel_window {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

Result<std::filesystem::path> private_temp_root() {
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return make_error(fmt::format("No temporary directory: {}", ec.message()));
  // mkdtemp replaces the six X characters in this buffer, so it must be a writable string, and
  // afterwards it holds the real path. Each call makes a new directory: two sessions opened
  // without a home share no folders.
  std::string pattern = (temp / "korvel-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return make_error(fmt::format("Failed to make a private directory in {}: {}", temp.string(),
                                  std::error_code(errno, std::generic_category()).message()));
  }
  return std::filesystem::path(pattern);
}

// The map cache keeps only subfolders; JSON files directly in it are left
// over from an older layout.
void remove_legacy_cache_files(const std::filesystem::path& maps) {
  std::error_code ec;
  std::filesystem::directory_iterator it(maps, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || type_ec) continue;
    if (!ascii_iequals(entry.path().extension().string(), ".json")) continue;
    std::error_code rm;
    // remove() also returns false when the file is already gone; only a set error code is a
    // failure worth a warning.
    if (!std::filesystem::remove(entry.path(), rm) && rm) {
      log()->warn("Failed to remove legacy cache file {}: {}", entry.path().string(), rm.message());
    }
  }
}

}  // namespace

Result<SessionFolders> make_session_folders(const config::Home& home, const std::string& server) {
  std::filesystem::path root;
  if (auto dir = home.dir()) {
    root = *dir;
  } else {
    auto temp = private_temp_root();
    if (!temp) return std::unexpected(temp.error().context("The session's folders could not be made"));
    root = *temp;
  }
  // With root /h and server "alpha" these are /h/maps, the same for every server, and
  // /h/alpha/local.
  SessionFolders folders{root / "maps", root / server / "local"};
  for (const auto& path : {folders.maps, folders.local}) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code decides, not the return value: create_directories returns false for a folder
    // that already exists.
    if (ec) return make_error(fmt::format("Failed to create the session folder {}: {}", path.string(), ec.message()));
  }
  return folders;
}

// Has no failure result of its own: a server file or folders that fail leave their error in the
// returned struct, and reading goes on, so the session can still open.
SessionFiles read_session_files(const config::Home& home, const std::string& server, const std::string& profile) {
  SessionFiles files;
  config::SettingsLoad loaded = config::load_settings_reporting(home);
  // Must come before the next line, which moves the settings out of `loaded`.
  files.cloud_address = config::cloud_service_address(loaded);
  files.settings = std::move(loaded.settings);
  log()->info("Settings: {}", config::debug_string(files.settings));
  if (auto loaded = config::load_profile(home, server, profile)) files.caption = loaded->config.caption;
  if (auto loaded = config::load_server(home, server)) {
    files.server = loaded->config;
  } else {
    files.server_error = loaded.error().message();
    log()->warn("Failed to load server config for '{}': {}", server, files.server_error);
  }
  files.folders = make_session_folders(home, server);
  if (files.folders) remove_legacy_cache_files(files.folders->maps);
  const config::MapScopes scopes = config::MapScopes::load(home);
  files.excluded_atlases = scopes.excluded_atlases(server);
  files.excluded_areas = scopes.excluded_areas(server);
  return files;
}

namespace {

class LiveSessionOpener final : public SessionOpener {
 public:
  window_kit::Task<Message> open_session(KorvelWindow& window, const OpenSessionRequest& request,
                                         sessions::OpenSessions& sessions) override {
    // The id is taken before the task is spawned, as `sessions` is only a reference and must not
    // be used from the task. The id travels back in the message.
    const session::SessionId id = sessions.take_id();
    return window_kit::Task<Message>::spawn([home = window.home, request, id]() -> std::optional<Message> {
      auto files = std::make_shared<SessionFiles>(read_session_files(home, request.server, request.profile));
      return SessionFilesRead{id, request.server, request.profile, request.connect, std::move(files)};
    });
  }
};

}  // namespace

std::shared_ptr<SessionOpener> live_session_opener() {
  // The opener has no state of its own, so every caller shares this one.
  static const auto opener = std::make_shared<LiveSessionOpener>();
  return opener;
}

Update handle(KorvelWindow& w, SessionFilesRead& m, Sessions& sessions) {
  // Without files nothing changes, and the modal stays as it is.
  if (!m.files) return {};
  // Moves the contents out of the message's files, so they can't be read again after this. The
  // session goes into the store first, because set_active_session below is given that store along
  // with the id.
  sessions.insert(
      make_managed_session(m.session, w.home, m.server, m.profile, m.connect, std::move(*m.files), w.cloud.credentials));
  w.layout.push_cluster(layout::PaneRef{m.session, 0});
  w.rebuild_grid();
  // The menu stays as the user left it: opening a session is no choice of
  // hiding it.
  window_kit::Task<Message> focus = w.set_active_session(m.session, sessions);
  w.modal.reset();
  return focus;
}

}  // namespace korvel::ui::korvel_window
