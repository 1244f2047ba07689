#pragma once

// The mapper's ordered queue of storage calls, its counters and its pending
// writes per area, and the task that performs the calls one at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "base/sync/channel.h"
#include "cloud/mapper/mapper_stats.h"
#include "cloud/mapper/sync_operation.h"
#include "cloud/mapper/sync_wake.h"

namespace korvel::mapper {

// Operations queued and not yet finished, per area; an area has an entry
// only while its count is at least 1. Edits count theirs before they
// publish, so whoever finds an area at 0 after loading a snapshot knows no
// edit of that snapshot is still on its way to storage.
class PendingWrites {
 public:
  void add(const AreaId& area, std::uint64_t count = 1);
  // True when the area drained and someone waits for that (see below).
  bool decrement(const AreaId& area);
  std::uint64_t count(const AreaId& area) const;
  // How many writes of the area were ever counted: a fetch that sees this
  // move while it waited may have missed a write that already finished.
  std::uint64_t started(const AreaId& area) const;
  // Asks for a wake-up when the area drains; false when it has drained
  // already.
  bool await_drain(const AreaId& area);
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<AreaId, std::uint64_t> counts_;
  std::unordered_map<AreaId, std::uint64_t> started_;
  std::unordered_set<AreaId> awaited_;
};

class OperationQueue {
 public:
  OperationQueue(sync::Sender<AreaSyncOperation> sender, std::shared_ptr<MapperStats> stats,
                 std::shared_ptr<PendingWrites> pending)
      : sender_(std::move(sender)), stats_(std::move(stats)), pending_(std::move(pending)) {}

  // Counts the operation's pending write, then queues it.
  void send(AreaSyncOperation operation) const;
  // Queues an operation whose pending write its edit counted already.
  void send_counted(AreaSyncOperation operation) const;

 private:
  sync::Sender<AreaSyncOperation> sender_;
  std::shared_ptr<MapperStats> stats_;
  std::shared_ptr<PendingWrites> pending_;
};

// How long the task waits for another operation before it ends the
// storage's write run (mapper_backend.h).
inline constexpr std::chrono::milliseconds kRunIdle{5};

// An exit the storage made, on its way into the snapshot.
struct StoredExit {
  RoomKey room;
  map::Exit exit;
};

// Exits stored one after another enter the snapshot together, at most this
// many at a time: when the queue runs dry, or when this many wait.
inline constexpr std::size_t kExitsPerPublish = 32;

struct OperationTask {
  sync::Receiver<AreaSyncOperation> operations;
  std::shared_ptr<MapperBackend> backend;
  std::shared_ptr<PendingWrites> pending;
  std::shared_ptr<MapperStats> stats;
  // Woken when an area the engine deferred drains.
  std::shared_ptr<SyncWake> wake;
  // Puts stored exits into the snapshot, in order; each creator hears of
  // its exit only after that. Without it the creator gets the record alone.
  std::function<void(const std::vector<StoredExit>&)> publish_exits;
  // Publishes the room upserts waiting in the snapshot's cell. An upsert
  // waits there before its operation is queued, so the task runs this as it
  // takes each room upsert: its caller's thread makes no post of its own.
  std::function<void()> settle_upserts;
};

// Runs until every sender is gone and everything queued is done. The
// executor must be single-threaded.
void spawn_sync_task(const boost::asio::any_io_executor& executor, OperationTask task);

}  // namespace korvel::mapper
