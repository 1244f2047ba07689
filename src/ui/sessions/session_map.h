#pragma once

// A session's map object and the storage it stands on: session-only memory,
// the server's local map files and the cached cloud tier, behind one routing
// back-end. While signed in the cached tier stands on the cloud map
// back-end; signed out, on one that has no credential, so new maps go to the
// local files and only an area that no tier knows reaches it (and is told
// maps are not available). The mapper above them keeps what the application
// sets on it (the disabled areas and the map scopes' exclusions).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/sync/io_thread.h"
#include "cloud/api/credential_source.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/maps/cloud_mapper.h"
#include "cloud/mapper/mapper.h"
#include "core/config/map_scopes.h"
#include "core/runtime/map_loading.h"
#include "ui/window_kit/mapper_link.h"

namespace korvel::ui::sessions {

// The session's map object, shared with the map editor windows it is opened
// in. Its mapper's tasks run on a thread of its own, which ends with it.
class SessionMapper : public window_kit::MapperLink {
 public:
  // `cloud`, when there is one, is the cloud back-end under `backend`.
  SessionMapper(std::shared_ptr<backends::MapperBackend> backend, std::filesystem::path cache_root,
                std::shared_ptr<cloud::maps::CloudMapper> cloud = nullptr);
  // Set by build_session_mapper when the cloud tier stands without a service.
  void set_cloud_off_reason(std::string reason) { cloud_off_reason_ = std::move(reason); }
  // Cloud requests still in flight end at once; the mapper is closed for
  // every handle still held and goes next; its thread then finishes what
  // was queued and ends.
  ~SessionMapper() override;
  SessionMapper(const SessionMapper&) = delete;
  SessionMapper& operator=(const SessionMapper&) = delete;

  void set_disabled_areas(const config::AreaIdSet& areas) override;
  void set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) override;
  void poke() override { mapper_->wake_sync(); }
  void shut_down() override;
  [[nodiscard]] const mapper::Mapper* map() const override { return mapper_ ? &*mapper_ : nullptr; }
  [[nodiscard]] bool is_session_or_local(const map::AreaId& area) const override;
  [[nodiscard]] std::optional<window_kit::CachedArea> cached_area(const map::AreaId& area) const override;
  [[nodiscard]] std::optional<std::string> atlas_name(const map::AtlasId& atlas) const override;
  [[nodiscard]] std::optional<std::string> cloud_off_reason() const override { return cloud_off_reason_; }

  [[nodiscard]] const mapper::Mapper& mapper() const { return *mapper_; }
  [[nodiscard]] const std::shared_ptr<backends::MapperBackend>& backend() const { return backend_; }
  [[nodiscard]] const std::filesystem::path& cache_root() const { return cache_root_; }
  // Where the mapper's storage work runs; valid while this object lives.
  [[nodiscard]] boost::asio::any_io_executor executor() const { return thread_->executor(); }
  [[nodiscard]] config::AreaIdSet disabled_areas() const;
  [[nodiscard]] config::AtlasIdSet excluded_atlases() const;
  [[nodiscard]] config::AreaIdSet excluded_areas() const;
  // What the map's sync line says: a failed write of the kept maps while it
  // stands, else the last pass's error, if it failed.
  [[nodiscard]] std::string sync_status() const;

 private:
  std::shared_ptr<backends::MapperBackend> backend_;
  std::filesystem::path cache_root_;
  std::shared_ptr<cloud::maps::CloudMapper> cloud_;
  std::optional<std::string> cloud_off_reason_;
  std::unique_ptr<sync::IoThread> thread_;
  std::optional<mapper::Mapper> mapper_;
};

// The stack a session opens with: session-only memory first, then the local
// files under `local_root` (shared with the other sessions of the server;
// none without a folder), then the cloud tier cached under `cache_root`,
// over the service at `api_base_url` (none without one, when every cloud
// call fails with `cloud_off`, the map's cloud_off_reason()), which sends
// the shared `credentials` while they hold a token.
[[nodiscard]] std::shared_ptr<SessionMapper> build_session_mapper(
    const std::filesystem::path& cache_root, const std::filesystem::path& local_root,
    std::string_view api_base_url = {}, const cloud::api::CredentialSource& credentials = cloud::api::CredentialSource(),
    std::string_view cloud_off = backends::kCloudMapsOff);

// The session runtime's first load of the maps, run on the map's own thread;
// scripts that ask of the map before it ends wait for the areas they name.
// A mapper already gone (the session closed first) has nothing to load; one
// that goes while it loads never answers.
[[nodiscard]] runtime::MapLoader map_loader(std::weak_ptr<SessionMapper> mapper);
// The session runtime's watch on the kept maps' writes.
[[nodiscard]] runtime::MapWriteProblem map_write_problem(std::weak_ptr<SessionMapper> mapper);

}  // namespace korvel::ui::sessions
