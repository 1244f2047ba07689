#pragma once

// A session's map object and the storage it stands on: session-only memory,
// the server's local map files and the cached cloud tier, behind one routing
// back-end. Maps cannot be kept yet, so every tier says so when asked for
// maps; the map object already keeps what the application sets on it (the
// disabled areas and the map scopes' exclusions), so a session opened now
// hides the right areas once maps arrive.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/error.h"
#include "core/config/map_scopes.h"
#include "ui/window_kit/mapper_link.h"

namespace korvel::ui::sessions {

inline constexpr std::string_view kMapsUnavailable = "Maps are not available yet";

// One tier of a session's map storage, or the router over the tiers.
class MapperBackend {
 public:
  virtual ~MapperBackend() = default;
  // Whether the tier reconciles with the cloud service in the background.
  [[nodiscard]] virtual bool supports_sync() const = 0;
  // The areas kept in local map files.
  [[nodiscard]] virtual Result<config::AreaIdSet> local_area_ids() const = 0;
};

// A tier that cannot hold maps yet.
class UnavailableBackend : public MapperBackend {
 public:
  enum class Tier : std::uint8_t { SessionOnly, Local, CachedCloud };
  // `root`: the local tier's folder, or the cloud tier's cache folder.
  explicit UnavailableBackend(Tier tier, std::filesystem::path root = {});

  [[nodiscard]] Tier tier() const { return tier_; }
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  // The cached cloud tier always reconciles, as it will once it exists.
  [[nodiscard]] bool supports_sync() const override { return tier_ == Tier::CachedCloud; }
  [[nodiscard]] Result<config::AreaIdSet> local_area_ids() const override;

 private:
  Tier tier_;
  std::filesystem::path root_;
};

// Routes each area to the tier that holds it; asked about local areas, its
// local tier answers, and about sync, its cloud tier.
class CompositeBackend : public MapperBackend {
 public:
  CompositeBackend(std::shared_ptr<MapperBackend> session_only, std::shared_ptr<MapperBackend> local,
                   std::shared_ptr<MapperBackend> cloud);

  [[nodiscard]] bool supports_sync() const override { return cloud_->supports_sync(); }
  [[nodiscard]] Result<config::AreaIdSet> local_area_ids() const override { return local_->local_area_ids(); }
  [[nodiscard]] const std::shared_ptr<MapperBackend>& session_only() const { return session_only_; }
  [[nodiscard]] const std::shared_ptr<MapperBackend>& local() const { return local_; }
  [[nodiscard]] const std::shared_ptr<MapperBackend>& cloud() const { return cloud_; }

 private:
  std::shared_ptr<MapperBackend> session_only_;
  std::shared_ptr<MapperBackend> local_;
  std::shared_ptr<MapperBackend> cloud_;
};

// The session's map object. Shared with the map editor windows it is opened
// in, so its settings are guarded.
class SessionMapper : public window_kit::MapperLink {
 public:
  SessionMapper(std::shared_ptr<MapperBackend> backend, std::filesystem::path cache_root);

  void set_disabled_areas(const config::AreaIdSet& areas) override;
  void set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) override;
  // There is no background sync to wake yet.
  void poke() override {}

  [[nodiscard]] const std::shared_ptr<MapperBackend>& backend() const { return backend_; }
  [[nodiscard]] const std::filesystem::path& cache_root() const { return cache_root_; }
  [[nodiscard]] config::AreaIdSet disabled_areas() const;
  [[nodiscard]] config::AtlasIdSet excluded_atlases() const;
  [[nodiscard]] config::AreaIdSet excluded_areas() const;
  // What the map's sync line says.
  [[nodiscard]] std::string_view sync_status() const { return kMapsUnavailable; }

 private:
  std::shared_ptr<MapperBackend> backend_;
  std::filesystem::path cache_root_;
  mutable std::mutex mutex_;
  config::AreaIdSet disabled_areas_;
  config::AtlasIdSet excluded_atlases_;
  config::AreaIdSet excluded_areas_;
};

// The stack a session opens with: session-only memory first, then the local
// files under `local_root`, then the cloud tier cached under `cache_root`.
[[nodiscard]] std::shared_ptr<SessionMapper> build_session_mapper(const std::filesystem::path& cache_root,
                                                                  const std::filesystem::path& local_root);

}  // namespace korvel::ui::sessions
