#pragma once

// The one storage a session's mapper holds: it keeps nothing itself and
// routes every call to the tier the area lives in, the session-only one, the
// server's local files or the cached cloud, merging the listings and sync
// rows of all three.
//
// Where an area lives is routing knowledge learnt only from this object's
// own calls: the first call that needs routing lists the local store
// (seeding, retried until both listings succeed), and listings, creations,
// imports and deletions keep the id sets current. An area in no set is the
// cloud's. Each set has its own lock, held for one lookup or change and
// never across a wait.

#include <atomic>
#include <memory>
#include <shared_mutex>

#include "base/sync/async_mutex.h"
#include "cloud/backends/mapper_backend.h"

namespace korvel::backends {

inline constexpr std::string_view kSessionMapsSaveFirst = "session maps can't be filed into folders — save the map first";
inline constexpr std::string_view kNoCrossTierMove = "moving a map between the local and cloud tiers isn't supported";

class CompositeBackend final : public MapperBackend {
 public:
  CompositeBackend(std::shared_ptr<MapperBackend> ephemeral, std::shared_ptr<MapperBackend> local,
                   std::shared_ptr<MapperBackend> cloud);

  [[nodiscard]] const std::shared_ptr<MapperBackend>& ephemeral_backend() const { return ephemeral_; }
  [[nodiscard]] const std::shared_ptr<MapperBackend>& local_backend() const { return local_; }
  [[nodiscard]] const std::shared_ptr<MapperBackend>& cloud_backend() const { return cloud_; }

  Pending<map::Area> create_area(CreateAreaRequest request) override;
  // Session-only areas, then local, then cloud ones; the cloud part only
  // with a cloud credential, and its failure only logged.
  Pending<std::vector<map::Area>> list_areas() override;
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
  AreaSource last_area_source(const AreaId& id) const override;
  // Always into the local tier.
  Pending<void> import_local_area(map::AreaWithDetails area) override;

  // Cloud rows, then local, then session-only ones; never "no listing".
  Pending<std::optional<SyncRows>> sync_state() override;
  Pending<std::optional<boost::uuids::uuid>> viewer_identity() override;
  std::uint64_t auth_generation() const override { return cloud_->auth_generation(); }
  // True also while signed out: the local and session-only tiers need none.
  bool has_credential() const override { return true; }
  boost::asio::awaitable<void> purge_area(AreaId id) override;
  // Passes on only the cloud areas' rows, even when none remain.
  boost::asio::awaitable<void> note_sync_rows(SyncRows rows) override;
  bool supports_sync() const override { return cloud_->supports_sync(); }
  // To every tier; the first failure answers, once every tier has ended.
  void begin_write_run() override;
  Pending<void> end_write_run() override;
  CloudStatus settle_run() override;
  // The local tier's.
  std::optional<std::string> write_problem() const override;
  std::uint64_t unkept_edits() const override;
  std::vector<MapFileNote> map_file_notes() const override;
  // The local tier's, for its areas.
  std::optional<std::uint64_t> area_size(const AreaId& id) const override;

  Pending<void> update_area(AreaId id, AreaUpdates updates) override;
  Pending<void> delete_area(AreaId id) override;
  Pending<std::vector<map::AtlasListItem>> list_atlases() override;
  Pending<map::Atlas> create_atlas(std::string name) override;
  Pending<map::Atlas> create_atlas_in(std::string name, bool local) override;
  Pending<map::Atlas> rename_atlas(AtlasId id, std::string name) override;
  Pending<void> delete_atlas(AtlasId id) override;
  // Only within a tier, and never for a session-only area into an atlas.
  Pending<void> move_area_to_atlas(AreaId id, std::optional<AtlasId> atlas) override;
  AtlasIdSet local_atlas_ids() const override;
  AreaIdSet local_area_ids() const override;
  AreaIdSet ephemeral_area_ids() const override;

  Pending<void> set_area_property(AreaId id, std::string name, std::string value) override;
  Pending<void> delete_area_property(AreaId id, std::string name) override;
  Pending<map::Room> update_room(RoomKey room, map::RoomUpdates updates) override;
  Pending<void> delete_room(RoomKey room) override;
  Pending<void> set_room_property(RoomKey room, std::string name, std::string value) override;
  Pending<void> delete_room_property(RoomKey room, std::string name) override;
  Pending<void> add_room_tag(RoomKey room, std::string tag) override;
  Pending<void> remove_room_tag(RoomKey room, std::string tag) override;
  Pending<map::Exit> create_room_exit(RoomKey room, map::ExitArgs args) override;
  Pending<void> update_exit(AreaId area, boost::uuids::uuid exit, map::ExitUpdates updates) override;
  Pending<void> delete_exit(AreaId area, boost::uuids::uuid exit) override;
  Pending<map::Label> create_label(AreaId area, map::LabelArgs args) override;
  Pending<void> update_label(AreaId area, boost::uuids::uuid label, map::LabelUpdates updates) override;
  Pending<void> delete_label(AreaId area, boost::uuids::uuid label) override;
  Pending<map::Shape> create_shape(AreaId area, map::ShapeArgs args) override;
  Pending<void> update_shape(AreaId area, boost::uuids::uuid shape, map::ShapeUpdates updates) override;
  Pending<void> delete_shape(AreaId area, boost::uuids::uuid shape) override;

 private:
  boost::asio::awaitable<void> ensure_routing_seeded();
  // The tier of the area after seeding; the session-only set wins over the
  // local one.
  boost::asio::awaitable<std::shared_ptr<MapperBackend>> area_backend(AreaId id);
  [[nodiscard]] const std::shared_ptr<MapperBackend>& route(const AreaId& id) const;
  [[nodiscard]] bool is_ephemeral_area(const AreaId& id) const;
  [[nodiscard]] bool is_local_area(const AreaId& id) const;
  [[nodiscard]] bool is_local_atlas(const AtlasId& id) const;
  void add_local_areas(const std::vector<map::Area>& areas);
  Pending<SyncRows> non_cloud_sync_rows();
  Pending<SyncRows> synthesized_cloud_rows(SyncRows non_cloud);

  std::shared_ptr<MapperBackend> ephemeral_;
  std::shared_ptr<MapperBackend> local_;
  std::shared_ptr<MapperBackend> cloud_;
  mutable std::shared_mutex ephemeral_mutex_;
  AreaIdSet ephemeral_areas_;
  mutable std::shared_mutex local_areas_mutex_;
  AreaIdSet local_areas_;
  mutable std::shared_mutex local_atlases_mutex_;
  AtlasIdSet local_atlases_;
  sync::AsyncMutex seeding_;
  std::atomic<bool> routing_seeded_{false};
  // The cloud tier has listed its areas once: from then on a listing it
  // cannot give (signed out, credential refused) fails instead of leaving
  // its areas out, which would read as all of them deleted.
  std::atomic<bool> cloud_listed_{false};
};

}  // namespace korvel::backends
