#include "ui/windows/korvel_window/session_opening.h"

#include <stdlib.h>

#include <system_error>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "core/config/profile.h"
#include "core/config/session_token.h"
#include "core/ops/script_mapper.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/widgets/widgets_extension.h"
#include "ui/sessions/session_map.h"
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
  SessionFolders folders{root / "maps", root / server / "local"};
  for (const auto& path : {folders.maps, folders.local}) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return make_error(fmt::format("Failed to create the session folder {}: {}", path.string(), ec.message()));
  }
  return folders;
}

SessionFiles read_session_files(const config::Home& home, const std::string& server, const std::string& profile) {
  SessionFiles files;
  files.settings = config::load_settings(home);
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

sessions::ManagedSession make_managed_session(session::SessionId id, const config::Home& home,
                                                   const std::string& server, const std::string& profile,
                                                   bool connect, SessionFiles files,
                                                   std::optional<cloud::api::CredentialSource> credentials) {
  auto server_name = std::make_shared<const std::string>(server);
  // The map stack stands on the session's folders; without them it has no
  // paths and keeps nothing.
  const SessionFolders folders = files.folders ? *files.folders : SessionFolders{};
  if (!credentials) {
    std::optional<cloud::api::Credential> stored;
    if (auto token = config::read_session_token(home, files.settings.fallback_scramble_phrase)) {
      stored = cloud::api::Credential{cloud::api::CredentialKind::Session, std::move(*token)};
    }
    credentials.emplace(std::move(stored));
  }
  auto mapper = sessions::build_session_mapper(
      folders.maps, folders.local, files.settings.api_base_url.value_or(std::string(config::kDefaultApiBaseUrl)),
      *credentials);
  // What the session's map elements draw, for as long as the session's map
  // object lives.
  const std::weak_ptr<const mapper::Mapper> map_handle =
      std::shared_ptr<const mapper::Mapper>(mapper, &mapper->mapper());
  runtime::MapLoader load_maps = sessions::map_loader(mapper);
  runtime::MapWriteProblem map_write_problem = sessions::map_write_problem(mapper);
  // Scripts hold the map object itself, so its thread outlives their work.
  auto script_map = std::make_shared<const ops::ScriptMapper>(
      ops::ScriptMapper{mapper, mapper->mapper(), mapper->executor()});
  if (!files.settings.disabled_map_areas.empty()) {
    config::AreaIdSet disabled;
    for (const auto& area : files.settings.disabled_map_areas) disabled.insert(map::AreaId{area});
    mapper->set_disabled_areas(disabled);
  }
  mapper->set_scope_exclusions(files.excluded_atlases, files.excluded_areas);

  sessions::ManagedSession session(id, server_name, std::move(mapper), std::nullopt);
  session.profile_name = profile;
  session.home = std::make_shared<const config::Home>(home);
  session.main_buffer->set_max_lines(sessions::line_limit(files.settings.scrollback_length));
  session.params = std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      id, home, server_name, std::make_shared<const std::string>(profile),
      std::make_shared<const std::string>(files.caption), [widgets = session.widgets] { widgets.clear(); },
      session_engine::program_engine_factory(
          home, files.settings.api_base_url.value_or(std::string(config::kDefaultApiBaseUrl)), *credentials,
          [widgets = session.widgets, map_handle] {
            std::vector<script::js_runtime::Extension> out;
            out.push_back(widgets::widgets_extension(widgets, map_handle));
            return out;
          },
          std::move(script_map)),
      std::move(load_maps), std::move(map_write_problem)});
  if (files.server) {
    *session.server_config = *files.server;
    session.server_config_from_file = true;
  } else {
    // Stands in for link-trust decisions only: nothing trusted.
    session.server_config->port = 1;
  }
  session.want_connected = connect;
  if (!files.folders) {
    log()->error("{}", files.folders.error().full());
    session.notice(files.folders.error().message() + "; maps are not kept for this session.");
  }
  return session;
}

namespace {

class LiveSessionOpener final : public SessionOpener {
 public:
  window_kit::Task<Message> open_session(KorvelWindow& window, const OpenSessionRequest& request,
                                         sessions::OpenSessions& sessions) override {
    const session::SessionId id = sessions.take_id();
    return window_kit::Task<Message>::spawn([home = window.home, request, id]() -> std::optional<Message> {
      auto files = std::make_shared<SessionFiles>(read_session_files(home, request.server, request.profile));
      return SessionFilesRead{id, request.server, request.profile, request.connect, std::move(files)};
    });
  }
};

}  // namespace

std::shared_ptr<SessionOpener> live_session_opener() {
  static const auto opener = std::make_shared<LiveSessionOpener>();
  return opener;
}

Update handle(KorvelWindow& w, SessionFilesRead& m, Sessions& sessions) {
  if (!m.files) return {};
  sessions.insert(
      make_managed_session(m.session, w.home, m.server, m.profile, m.connect, std::move(*m.files), w.cloud.credentials));
  w.layout.push_cluster(layout::PaneRef{m.session, 0});
  w.rebuild_grid();
  window_kit::Task<Message> focus = w.set_active_session(m.session, sessions);
  if (w.menu_open) {
    w.menu_open = false;
    if (!w.hidden_panes.empty()) w.rebuild_grid();
  }
  w.modal.reset();
  return focus;
}

}  // namespace korvel::ui::korvel_window
