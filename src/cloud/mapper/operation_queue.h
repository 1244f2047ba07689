#pragma once

// The mapper's ordered queue of storage calls, its counters and its pending
// writes per area, and the task that performs the calls one at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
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

// How far the queue may run behind its senders: the age of the oldest
// operation the storage has not kept yet. A sender that paces itself
// (KeptLedger::pace) waits while the queue is further behind, so a killed
// process loses at most about this much of its edits.
inline constexpr std::chrono::milliseconds kMostBehind{1000};
// A queue that keeps nothing for this long is stalled (a service that
// does not answer): pacing then stops waiting for it.
inline constexpr std::chrono::milliseconds kStallPatience{2000};
// Operations a sender may have waiting before the storage's pace is known.
inline constexpr std::uint64_t kFirstBacklog = 256;
// How often the task asks the storage to keep what a run holds in memory.
inline constexpr std::chrono::milliseconds kSettleEvery{50};

// Which queued operations the storage keeps. Operations are counted in the
// order the task takes them (their number is MapperStats::queued as it
// stood after their own count); an operation is kept once the storage
// answered it and wrote what it holds of it (settle_run), so a killed
// process keeps it too. A refused one is failed and counts as settled.
class KeptLedger {
 public:
  using Clock = std::chrono::steady_clock;
  // Settles a flush: nothing, or why some of its edits were not kept.
  using Done = std::function<void(CloudStatus)>;

  // The sender's side: operation `number` is queued at `now`.
  void queued(std::uint64_t number, Clock::time_point now);
  // The task's side: every operation up to `number` is settled, and those
  // in `failed` (first, last, why) of them were not kept.
  void settled(std::uint64_t number, Clock::duration busy = {});
  void failed(std::uint64_t first, std::uint64_t last, std::string why);
  [[nodiscard]] std::uint64_t settled_count() const;
  // The largest number a flush waits for; 0 when none waits.
  [[nodiscard]] std::uint64_t wanted() const;

  // How long the oldest operation not yet settled has waited.
  [[nodiscard]] Clock::duration behind(Clock::time_point now) const;
  // Waits while the queue is more than kMostBehind behind, or holds more
  // than the storage keeps in half that time (`busy` in settled() is how
  // long the storage took for what it settled), unless it is stalled.
  void pace();

  // The task ended: whatever is queued from now on is settled as failed,
  // with `why`, as it comes.
  void close(std::string why);

  // Calls `done` once every operation up to `number` is settled, with an
  // error counting those not kept since the flush before this one (their
  // failures are told once). Runs on the settling thread, or here.
  void flush(std::uint64_t number, Done done);

 private:
  struct Failure {
    std::uint64_t first;
    std::uint64_t last;
    std::string why;
  };
  struct Waiter {
    std::uint64_t from;
    std::uint64_t number;
    Done done;
  };
  // Settles the waiters that are due; the lock is held on entry and given
  // up while they run.
  void wake(std::unique_lock<std::mutex>& lock);
  [[nodiscard]] Clock::duration behind_locked(Clock::time_point now) const;
  void drop_settled_stamps();

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  std::uint64_t queued_ = 0;
  std::uint64_t settled_ = 0;
  std::uint64_t wanted_ = 0;
  // Operations the storage settles a second while busy; 0 until known.
  double rate_ = 0;
  Clock::time_point settled_at_ = Clock::now();
  // (first number, when) every few milliseconds of sending.
  std::deque<std::pair<std::uint64_t, Clock::time_point>> stamps_;
  std::vector<Failure> failures_;
  std::vector<Waiter> waiters_;
  std::uint64_t last_flush_ = 0;
  std::optional<std::string> closed_;
};

class OperationQueue {
 public:
  OperationQueue(sync::Sender<AreaSyncOperation> sender, std::shared_ptr<MapperStats> stats,
                 std::shared_ptr<PendingWrites> pending, std::shared_ptr<KeptLedger> kept = nullptr)
      : sender_(std::move(sender)), stats_(std::move(stats)), pending_(std::move(pending)), kept_(std::move(kept)) {}

  // Counts the operation's pending write, then queues it.
  void send(AreaSyncOperation operation) const;
  // Queues an operation whose pending write its edit counted already.
  void send_counted(AreaSyncOperation operation) const;
  // Takes no more: the task performs what is queued and ends; later
  // operations fail at once.
  void close();

 private:
  mutable std::mutex sender_mutex_;
  sync::Sender<AreaSyncOperation> sender_;
  std::shared_ptr<MapperStats> stats_;
  std::shared_ptr<PendingWrites> pending_;
  std::shared_ptr<KeptLedger> kept_;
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
  // Told what the storage keeps; none keeps no account.
  std::shared_ptr<KeptLedger> kept;
};

// Runs until every sender is gone and everything queued is done. The
// executor must be single-threaded.
void spawn_sync_task(const boost::asio::any_io_executor& executor, OperationTask task);

}  // namespace korvel::mapper
