#pragma once

// The cloud tier's cache: whole areas in memory and on disk in front of the
// cloud map back-end, served only while they carry the revision and the
// access fingerprint that the service last reported for the area (from a
// listing, from sync rows or from a download). Writes pass through to the
// service unchanged; once it has accepted one, everything held for the area
// is dropped, so the next read downloads it again.
//
// Disk: <cache root>/<viewer id or "anon">/<area id>-<rev>-<fingerprint or
// "none">.json, the area in compact JSON, written atomically and shared by
// every session's cache. The name is never trusted alone: a file whose area,
// revision or fingerprint differ from its name is a miss. The service's
// fingerprint text is taken only in the form this program writes (16
// lower-case hexadecimal digits) or as "legacy" or "none" for no
// fingerprint; an area reported with any other is not cached.
//
// No disk problem reaches a caller: each is logged and the operation goes
// on. Each map has its own lock, held for one lookup or change and never
// across a wait.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "cloud/backends/mapper_backend.h"

namespace korvel::backends::cached {

class CachedBackend final : public MapperBackend {
 public:
  // Reads no file and makes no folder.
  CachedBackend(std::shared_ptr<MapperBackend> inner, std::filesystem::path cache_root);

  [[nodiscard]] const std::shared_ptr<MapperBackend>& inner() const { return inner_; }
  [[nodiscard]] const std::filesystem::path& cache_root() const { return cache_root_; }
  // The folder of the current viewer's files.
  [[nodiscard]] std::filesystem::path viewer_dir() const;
  [[nodiscard]] std::filesystem::path cache_file_path(const AreaId& id, std::int64_t rev,
                                                      const std::optional<std::string>& fingerprint) const;

  Pending<map::Area> create_area(CreateAreaRequest request) override;
  Pending<std::vector<map::Area>> list_areas() override;
  // Memory, then disk, then the service.
  Pending<map::AreaWithDetails> get_area(AreaId id) override;
  AreaSource last_area_source(const AreaId& id) const override;

  Pending<std::optional<SyncRows>> sync_state() override;
  Pending<std::optional<boost::uuids::uuid>> viewer_identity() override;
  std::uint64_t auth_generation() const override { return inner_->auth_generation(); }
  bool has_credential() const override { return inner_->has_credential(); }
  boost::asio::awaitable<void> purge_area(AreaId id) override;
  boost::asio::awaitable<void> note_sync_rows(SyncRows rows) override;
  bool supports_sync() const override { return true; }

  Pending<void> update_area(AreaId id, AreaUpdates updates) override;
  Pending<void> delete_area(AreaId id) override;
  Pending<std::vector<map::AtlasListItem>> list_atlases() override;
  Pending<map::Atlas> create_atlas(std::string name) override;
  Pending<map::Atlas> rename_atlas(AtlasId id, std::string name) override;
  Pending<void> delete_atlas(AtlasId id) override;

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
  // What the service last reported of an area.
  struct ServerState {
    std::optional<std::string> fingerprint;
    std::int64_t rev = 0;
  };
  using AreaPtr = std::shared_ptr<const map::AreaWithDetails>;

  // Forgets the viewer and what is held in memory when the credential
  // changed since the last look.
  void check_auth_generation();
  boost::asio::awaitable<void> invalidate_area(AreaId id);
  boost::asio::awaitable<void> remember_server_state(const std::vector<map::Area>& areas);
  boost::asio::awaitable<void> purge_ids_not_in(const AreaIdSet& keep);
  // Deletes the area's files in the viewer's folder but `kept`.
  boost::asio::awaitable<void> remove_area_files(AreaId id, std::optional<std::string> kept);
  boost::asio::awaitable<std::optional<map::AreaWithDetails>> try_cache_hit(AreaId id);
  boost::asio::awaitable<void> cache_area(const map::AreaWithDetails& area);
  // A write that the service accepted drops the area.
  template <class T>
  Pending<T> write_through(AreaId id, Pending<T> call);

  std::shared_ptr<MapperBackend> inner_;
  std::filesystem::path cache_root_;
  mutable std::shared_mutex viewer_mutex_;
  std::optional<boost::uuids::uuid> viewer_;
  std::atomic<std::uint64_t> seen_auth_generation_;
  mutable std::shared_mutex areas_mutex_;
  std::unordered_map<AreaId, AreaPtr> areas_;
  mutable std::shared_mutex server_state_mutex_;
  std::unordered_map<AreaId, ServerState> server_state_;
  mutable std::shared_mutex sources_mutex_;
  std::unordered_map<AreaId, AreaSource> sources_;
};

// The fingerprint a row's text stands for: none for "legacy" and "none", the
// text itself when it is 16 lower-case hexadecimal digits; nothing at all
// (not to be cached) for any other text.
std::optional<std::optional<std::string>> accepted_fingerprint(std::string_view text);

// The fingerprint of the area's access; none without one.
std::optional<std::string> area_fingerprint(const map::Area& area);

}  // namespace korvel::backends::cached
