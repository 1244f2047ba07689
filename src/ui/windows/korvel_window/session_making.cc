// A session as the main window opens it: its map stack, its script engine
// with the widgets and the map for its scripts, and the state the interface
// keeps of it. Compiled apart from the window's handling of the opening, as
// the engine's and the map's headers are most of its compile.

#include "base/log.h"
#include "cloud/api/service_address.h"
#include "cloud/backends/unavailable_maps.h"
#include "core/config/session_token.h"
#include "core/ops/script_mapper.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/widgets/widgets_extension.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::korvel_window {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::windows::korvel_window");
  return l;
}

}  // namespace

sessions::ManagedSession make_managed_session(session::SessionId id, const config::Home& home,
                                                   const std::string& server, const std::string& profile,
                                                   bool connect, SessionFiles files,
                                                   std::optional<cloud::api::CredentialSource> credentials) {
  auto server_name = std::make_shared<const std::string>(server);
  // The map stack stands on the session's folders; without them it has no
  // paths and keeps nothing.
  const SessionFolders folders = files.folders ? *files.folders : SessionFolders{};
  // The address as the settings name it now: the credential goes only to
  // the one that issued it, and nowhere while the settings cannot be read.
  const std::string cloud_address = files.cloud_address.value_or(std::string());
  if (!credentials) {
    std::optional<cloud::api::Credential> stored;
    if (!cloud_address.empty()) {
      if (auto token = config::read_session_token(home, cloud_address, files.settings.fallback_scramble_phrase)) {
        stored = cloud::api::Credential{cloud::api::CredentialKind::Session, std::move(*token),
                                        cloud::api::service_address(cloud_address)};
      }
    }
    credentials.emplace(std::move(stored));
  }
  // The settings' address is none only while settings.json cannot be read.
  const std::string_view cloud_off =
      files.cloud_address ? backends::kCloudMapsOff : backends::kCloudMapsOffUnreadableSettings;
  auto mapper = sessions::build_session_mapper(folders.maps, folders.local, cloud_address, *credentials, cloud_off);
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
          home, cloud_address, *credentials,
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
  if (!files.cloud_address) session.notice(std::string(backends::kCloudMapsOffUnreadableSettings));
  return session;
}

}  // namespace korvel::ui::korvel_window
