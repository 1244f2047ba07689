#pragma once

// What a mapper's handles share (mapper.h): the back-end, the snapshot, the
// operation queue with its counters, and the sync engine's state. For the
// mapper's own files and the few callers that reach past its calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/sync/channel.h"
#include "cloud/backends/mapper_backend.h"
#include "cloud/mapper/atlas_cell.h"
#include "cloud/mapper/listing_fetches.h"
#include "cloud/mapper/load_progress.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/operation_queue.h"
#include "cloud/mapper/sync_operation.h"
#include "cloud/mapper/sync_wake.h"

namespace korvel::mapper {

struct Inner {
  Inner(std::shared_ptr<MapperBackend> backend, sync::Sender<AreaSyncOperation> sender, bool supports_sync);
  // Wakes the engine, which then finds the mapper gone and ends.
  ~Inner();
  Inner(const Inner&) = delete;
  Inner& operator=(const Inner&) = delete;

  // The session is over: the queue takes no more operations (what it holds
  // is still performed, and then its task ends), the sync engine and a
  // load in progress end, and the map's thread with them, however many
  // handles are still held. Those only read from then on.
  void close();

  // True when these rooms would take session-only areas past the cap;
  // logs that once per mapper.
  bool over_ephemeral_cap(const AreaId& area, const std::vector<RoomNumber>& rooms);

  std::shared_ptr<MapperBackend> backend;
  std::shared_ptr<MapperStats> stats = std::make_shared<MapperStats>();
  std::shared_ptr<PendingWrites> pending_writes = std::make_shared<PendingWrites>();
  std::shared_ptr<KeptLedger> kept = std::make_shared<KeptLedger>();
  OperationQueue operations;
  std::shared_ptr<SyncWake> sync_wake = std::make_shared<SyncWake>();
  AtlasCell atlas;
  std::atomic<SyncStatusPtr> sync_status;
  // Moves when the sync engine changes which areas the snapshot holds.
  std::atomic<std::uint64_t> sync_generation{0};
  std::atomic<bool> ephemeral_cap_warned{false};
  std::atomic<bool> closed{false};
  // kEphemeralRoomCap; lowered only where a test must reach it.
  std::atomic<std::size_t> ephemeral_room_cap{kEphemeralRoomCap};
  // The area fetches of the first load and of the sync passes.
  FetchLedger fetch_ledger;
  // What the first load has yet to bring.
  LoadProgress first_load;
};

// Puts exits the storage made into the snapshot together (the operation
// task's publish_exits).
void publish_stored_exits(Inner& inner, const std::vector<StoredExit>& exits);

}  // namespace korvel::mapper
