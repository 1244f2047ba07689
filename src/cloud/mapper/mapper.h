#pragma once

// A session's map object. Every read is answered from one immutable snapshot
// of the loaded areas (AtlasCell); every edit changes a copy, publishes it at
// once and queues its storage call, which the operation task performs later,
// one at a time in queue order. Creations go the other way round: storage
// first, then the stored record into the snapshot. A background sync engine
// (sync_engine.h) brings the snapshot back in line with storage.
//
// Mapper is a cheap handle; copies share one Inner. When the last handle
// goes, what is queued is still performed and then the task ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "cloud/mapper/atlas_cell.h"
#include "cloud/mapper/listing_fetches.h"
#include "cloud/mapper/load_summary.h"
#include "cloud/mapper/operation_queue.h"

namespace korvel::mapper {

using backends::CreateAreaRequest;

// How long reload_area waits for a pause in an area's writes.
inline constexpr std::chrono::milliseconds kReloadPatience{2000};

// Rooms that session-only areas may hold together.
inline constexpr std::size_t kEphemeralRoomCap = 2'000'000;

// Why Mapper::create_room made no room.
enum class CreateRoomRefusal : std::uint8_t { AreaNotLoaded, SessionMapFull, NumbersExhausted };

enum class SyncState : std::uint8_t { Idle, Syncing, Offline, SignedOut, Limited, Outdated, Unsupported };

struct SyncStatus {
  // The failed pass's error text; none after a pass that succeeded.
  std::optional<std::string> message;
  // When the last successful pass ended.
  std::optional<std::chrono::steady_clock::time_point> time;
  SyncState state = SyncState::Idle;
};
using SyncStatusPtr = std::shared_ptr<const SyncStatus>;

struct Inner {
  Inner(std::shared_ptr<MapperBackend> backend, sync::Sender<AreaSyncOperation> sender, bool supports_sync);
  // Wakes the engine, which then finds the mapper gone and ends.
  ~Inner();
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;

  // True when these rooms would take session-only areas past the cap;
  // logs that once per mapper.
  bool over_ephemeral_cap(const AreaId& area, const std::vector<RoomNumber>& rooms);

  std::shared_ptr<MapperBackend> backend;
  std::shared_ptr<MapperStats> stats = std::make_shared<MapperStats>();
  std::shared_ptr<PendingWrites> pending_writes = std::make_shared<PendingWrites>();
  OperationQueue operations;
  std::shared_ptr<SyncWake> sync_wake = std::make_shared<SyncWake>();
  AtlasCell atlas;
  std::atomic<SyncStatusPtr> sync_status;
  // Moves when the sync engine changes which areas the snapshot holds.
  std::atomic<std::uint64_t> sync_generation{0};
  std::atomic<bool> ephemeral_cap_warned{false};
  // kEphemeralRoomCap; lowered only where a test must reach it.
  std::atomic<std::size_t> ephemeral_room_cap{kEphemeralRoomCap};
  // The area fetches of the first load and of the sync passes.
  FetchLedger fetch_ledger;
};

// Puts exits the storage made into the snapshot together (the operation
// task's publish_exits).
void publish_stored_exits(Inner& inner, const std::vector<StoredExit>& exits);

class Mapper {
 public:
  // Starts the operation task, and the sync engine when the back-end has a
  // listing to reconcile with, on `executor`, which must run one thread.
  static Mapper create(std::shared_ptr<MapperBackend> backend, const std::filesystem::path& cache_dir,
                       const boost::asio::any_io_executor& executor);

  // Stays valid and unchanged for as long as it is held.
  [[nodiscard]] AtlasPtr get_current_atlas() const { return inner_->atlas.load(); }
  [[nodiscard]] bool is_ephemeral(const AreaId& area) const;
  [[nodiscard]] SyncStatusPtr sync_status() const { return inner_->sync_status.load(); }
  [[nodiscard]] std::uint64_t sync_generation() const { return inner_->sync_generation.load(); }
  [[nodiscard]] const MapperStats& stats() const { return *inner_->stats; }
  [[nodiscard]] std::uint64_t pending_writes(const AreaId& area) const { return inner_->pending_writes->count(area); }
  // One more sync pass; no effect without an engine.
  void wake_sync() const { inner_->sync_wake->notify(); }
  // For callers that queue a storage call without a snapshot change (the map
  // editor's property removals).
  void send_sync_operation(AreaSyncOperation operation) const { inner_->operations.send(std::move(operation)); }
  [[nodiscard]] const std::shared_ptr<Inner>& inner() const { return inner_; }

  // A new room numbered one above the area's highest, the number chosen in
  // the compare-and-swap that publishes it, so two writers never share one.
  [[nodiscard]] std::expected<RoomNumber, CreateRoomRefusal> create_room(AreaId area,
                                                                         map::RoomUpdates updates) const;

  // Rooms. None reports back; a missing area or room is not an error.
  void upsert_room(RoomKey room, map::RoomUpdates updates) const;
  void upsert_rooms(AreaId area, std::vector<std::pair<RoomNumber, map::RoomUpdates>> rooms) const;
  void delete_room(RoomKey room) const;
  void add_room_tag(RoomKey room, std::string tag) const;
  void remove_room_tag(RoomKey room, std::string tag) const;
  void set_room_property(RoomKey room, std::string name, std::string value) const;
  void delete_room_property(RoomKey room, std::string name) const;

  // Areas, exits, labels and shapes.
  void rename_area(AreaId area, std::string_view name) const;
  void move_area_to_atlas(AreaId area, std::optional<map::AtlasId> atlas) const;
  void delete_area(AreaId area) const;
  void set_area_property(AreaId area, std::string name, std::string value) const;
  void delete_area_property(AreaId area, std::string name) const;
  void update_exit(RoomKey room, Uuid exit, map::ExitUpdates updates) const;
  void delete_exit(RoomKey room, Uuid exit) const;
  void update_label(AreaId area, Uuid label, map::LabelUpdates updates) const;
  void delete_label(AreaId area, Uuid label) const;
  void update_shape(AreaId area, Uuid shape, map::ShapeUpdates updates) const;
  void delete_shape(AreaId area, Uuid shape) const;

  // Enablement and the map scopes' exclusions; nothing is queued.
  [[nodiscard]] AreaIdSet disabled_areas() const;
  [[nodiscard]] bool is_area_enabled(const AreaId& area) const;
  void set_area_enabled(const AreaId& area, bool enabled) const;
  void set_disabled_areas(AreaIdSet areas) const;
  void set_scope_exclusions(AtlasIdSet atlases, AreaIdSet areas) const;

  // Fills the snapshot with every listed area and wakes the engine.
  [[nodiscard]] boost::asio::awaitable<CloudResult<LoadMapsSummary>> load_all_areas() const;
  // The area as storage holds it now, put over the snapshot's copy whatever
  // that holds: after a refused write the copy keeps the edit storage
  // refused, at a revision the sync engine takes for current. Waits for the
  // area's queued writes first and fetches again when one began during the
  // fetch; an area written without pause for kReloadPatience is left as it
  // is, with an error.
  [[nodiscard]] backends::Pending<void> reload_area(AreaId area) const;
  [[nodiscard]] backends::Pending<std::vector<map::Area>> list_areas() const;
  [[nodiscard]] backends::Pending<map::Atlas> create_atlas_in(std::string name, bool local) const;
  [[nodiscard]] backends::Pending<void> rename_atlas(map::AtlasId atlas, std::string name) const;
  [[nodiscard]] backends::Pending<void> delete_atlas(map::AtlasId atlas) const;

  // Creations: the stored record's id once the snapshot holds it (or holds
  // nothing to put it in), or the storage's error.
  [[nodiscard]] backends::Pending<AreaId> create_area(std::string name) const;
  [[nodiscard]] backends::Pending<AreaId> create_area_ephemeral(std::string name) const;
  [[nodiscard]] backends::Pending<AreaId> create_area_in(std::string name, std::optional<map::AtlasId> atlas) const;
  [[nodiscard]] backends::Pending<AreaId> create_area_from_request(CreateAreaRequest request) const;
  [[nodiscard]] backends::Pending<Uuid> create_exit(RoomKey room, map::ExitArgs args) const;
  // The same without a coroutine: the stored exit goes to `creators` under
  // `ticket`, on the operation task's thread, once the snapshot holds it.
  void queue_exit(RoomKey room, map::ExitArgs args, std::shared_ptr<ExitCreators> creators,
                  std::uint64_t ticket) const;
  [[nodiscard]] backends::Pending<Uuid> create_label(AreaId area, map::LabelArgs args) const;
  [[nodiscard]] backends::Pending<Uuid> create_shape(AreaId area, map::ShapeArgs args) const;
  // Copies of outside areas (area_import.h) stored one by one in the local
  // files, outside the queue, then published together: the new ids in input
  // order, or the first storage error (what was stored before it is still
  // published).
  [[nodiscard]] backends::Pending<std::vector<AreaId>> import_areas(std::vector<map::AreaWithDetails> areas) const;

 private:
  explicit Mapper(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

}  // namespace korvel::mapper
