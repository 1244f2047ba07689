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
//
// This header names the calls only, so that the windows which hold a mapper
// do not compile its insides: reading the snapshot takes atlas_cache.h,
// awaiting a call <boost/asio/awaitable.hpp>, the back-end mapper_backend.h,
// and what the handles share mapper_inner.h.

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

#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/backends/pending.h"
#include "cloud/map/area.h"
#include "cloud/map/area_document.h"
#include "cloud/map/atlas.h"
#include "cloud/map/creation_args.h"
#include "cloud/map/map_ids.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/room_key.h"
#include "cloud/mapper/cache_fwd.h"
#include "cloud/mapper/load_summary.h"
#include "cloud/mapper/mapper_stats.h"

namespace boost::asio {
class any_io_executor;
}  // namespace boost::asio

namespace korvel::backends {
class MapperBackend;
struct CreateAreaRequest;
}  // namespace korvel::backends

namespace korvel::mapper {

using backends::CreateAreaRequest;
using backends::MapperBackend;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using map::AreaId;
using map::RoomKey;
using map::RoomNumber;
using Uuid = boost::uuids::uuid;

// How long reload_area waits for a pause in an area's writes.
inline constexpr std::chrono::milliseconds kReloadPatience{2000};

// How long a script's call waits for the first load to bring the areas it
// asks about; a load that takes longer is stalled (a service that does not
// answer), and calls then answer from what is loaded.
inline constexpr std::chrono::milliseconds kLoadPatience{30000};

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

// What the handles share (mapper_inner.h): the back-end, the snapshot, the
// operation queue and the sync engine's state.
struct Inner;
class ExitCreators;

class Mapper {
 public:
  // Starts the operation task, and the sync engine when the back-end has a
  // listing to reconcile with, on `executor`, which must run one thread.
  static Mapper create(std::shared_ptr<MapperBackend> backend, const std::filesystem::path& cache_dir,
                       const boost::asio::any_io_executor& executor);

  // Stays valid and unchanged for as long as it is held.
  [[nodiscard]] AtlasPtr get_current_atlas() const;
  [[nodiscard]] bool is_ephemeral(const AreaId& area) const;
  [[nodiscard]] SyncStatusPtr sync_status() const;
  [[nodiscard]] std::uint64_t sync_generation() const;
  [[nodiscard]] const MapperStats& stats() const;
  [[nodiscard]] std::uint64_t pending_writes(const AreaId& area) const;
  // One more sync pass; no effect without an engine.
  void wake_sync() const;
  // Ends the mapper's tasks for every handle (Inner::close): what is queued
  // is still written, later edits are refused, reads go on.
  void close() const;
  // Waits while the storage has not kept edits queued more than about a
  // second ago, unless it keeps nothing at all for a while (a stalled
  // service): a caller that edits in bursts then loses at most that much
  // to a killed process. For the script edits; the others never wait.
  void pace_writes() const;
  // Why a new edit of `area` is to be refused: its storage holds answered
  // edits it could not write (and tries them again); none otherwise.
  [[nodiscard]] std::optional<std::string> write_refusal(const AreaId& area) const;
  // Settles once the storage keeps every edit queued before the call (a
  // local map's journal holds them); an error counts those since the flush
  // before this one that it could not keep.
  [[nodiscard]] backends::Pending<void> flush_writes() const;
  // The storage the mapper writes to, for the calls that need no snapshot.
  [[nodiscard]] const std::shared_ptr<MapperBackend>& backend() const;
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
  [[nodiscard]] backends::Pending<LoadMapsSummary> load_all_areas() const;
  // The first load is on its way, though it may not have begun: from now
  // until it ends, await_loaded waits for the areas it brings. For whoever
  // starts the load, before anything that should wait can run.
  void expect_load() const;
  // Blocks while the first load has yet to bring `area` (or any area, when
  // null): not while it brings others. False when `patience` ran out; then
  // nothing waits for that load any more. A script's look-ups, searches and
  // creations wait here, so an area that is only still loading never shows
  // as missing.
  bool await_loaded(const AreaId* area, std::chrono::milliseconds patience = kLoadPatience) const;
  // Whether await_loaded would wait now.
  [[nodiscard]] bool still_loading(const AreaId* area) const;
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
