#include "cloud/mapper/operation_queue.h"

#include <algorithm>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "base/sync/channel_await.h"

namespace korvel::mapper {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::mapper");
  return l;
}

void count_done(const OperationTask& task, const AreaId& area, const CloudStatus& status) {
  if (task.pending->decrement(area) && task.wake) task.wake->notify();
  if (status) {
    task.stats->succeeded.fetch_add(1);
  } else {
    task.stats->failed.fetch_add(1);
    log()->warn("Failed to handle sync operation: {}", status.error().display());
  }
}

// Each group of creators among `done` flushed once.
void flush_creators(const std::vector<ExitCompletion>& done) {
  std::vector<ExitCreators*> flushed;
  for (const ExitCompletion& d : done) {
    ExitCreators* creators = d.creators().get();
    if (!creators || std::ranges::find(flushed, creators) != flushed.end()) continue;
    flushed.push_back(creators);
    creators->flush();
  }
}

// Exits stored and not yet in the snapshot, with their creators.
struct ExitBatch {
  std::vector<StoredExit> exits;
  std::vector<ExitCompletion> creators;

  void publish(const OperationTask& task) {
    if (exits.empty()) return;
    // The storage keeps them before anyone hears of them.
    task.backend->settle_run();
    task.publish_exits(exits);
    for (std::size_t i = 0; i < exits.size(); ++i) creators[i].send(std::move(exits[i].exit));
    flush_creators(creators);
    exits.clear();
    creators.clear();
  }
};

// Stores the exit; a stored one waits in `batch` for the next publish, a
// refusal goes back at once.
boost::asio::awaitable<CloudStatus> create_exit(const OperationTask& task, op::CreateExit operation,
                                                ExitBatch& batch) {
  CloudResult<map::Exit> stored = co_await task.backend->create_room_exit(operation.room, std::move(operation.args));
  if (!stored) {
    CloudStatus refused(stored.error());
    operation.done.send(std::move(stored));
    if (operation.done.creators()) operation.done.creators()->flush();
    co_return refused;
  }
  batch.exits.push_back(StoredExit{operation.room, std::move(*stored)});
  batch.creators.push_back(std::move(operation.done));
  if (batch.exits.size() >= kExitsPerPublish) batch.publish(task);
  co_return CloudStatus{};
}

boost::asio::awaitable<CloudStatus> handle(const OperationTask& task, AreaSyncOperation operation, ExitBatch& batch) {
  if (task.settle_upserts && std::holds_alternative<op::UpsertRoom>(operation)) task.settle_upserts();
  if (task.publish_exits) {
    if (auto* exit = std::get_if<op::CreateExit>(&operation)) co_return co_await create_exit(task, std::move(*exit), batch);
  }
  co_return co_await handle_sync_operation(*task.backend, std::move(operation));
}

// The next operation queued now or within kRunIdle; stored exits enter the
// snapshot before the task waits.
boost::asio::awaitable<std::optional<AreaSyncOperation>> next_soon(OperationTask& task, ExitBatch& batch) {
  if (auto next = task.operations.try_receive()) co_return next;
  batch.publish(task);
  boost::asio::steady_timer idle(co_await boost::asio::this_coro::executor, kRunIdle);
  (void)co_await idle.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return task.operations.try_receive();
}

// Operations that follow each other closely make one write run of the
// storage; the last one counts as done once the run's writes are.
boost::asio::awaitable<void> run_operations(OperationTask task) {
  ExitBatch batch;
  while (auto operation = co_await sync::receive(task.operations)) {
    task.backend->begin_write_run();
    while (operation) {
      const AreaId area = area_of(*operation);
      CloudStatus status = co_await handle(task, std::move(*operation), batch);
      operation = co_await next_soon(task, batch);
      if (!operation) {
        if (CloudStatus written = co_await task.backend->end_write_run(); !written) {
          log()->warn("Failed to write the map's storage: {}", written.error().display());
          // What the run kept only in memory is not done.
          if (status) status = std::move(written);
        }
      }
      count_done(task, area, status);
    }
  }
}

}  // namespace

void PendingWrites::add(const AreaId& area, std::uint64_t count) {
  if (count == 0) return;
  std::lock_guard lock(mutex_);
  counts_[area] += count;
  started_[area] += count;
}

bool PendingWrites::decrement(const AreaId& area) {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(area);
  if (it == counts_.end()) return false;
  if (it->second > 1) {
    --it->second;
    return false;
  }
  counts_.erase(it);
  return awaited_.erase(area) > 0;
}

std::uint64_t PendingWrites::count(const AreaId& area) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(area);
  return it == counts_.end() ? 0 : it->second;
}

std::uint64_t PendingWrites::started(const AreaId& area) const {
  std::lock_guard lock(mutex_);
  const auto it = started_.find(area);
  return it == started_.end() ? 0 : it->second;
}

bool PendingWrites::await_drain(const AreaId& area) {
  std::lock_guard lock(mutex_);
  if (!counts_.contains(area)) return false;
  awaited_.insert(area);
  return true;
}

bool PendingWrites::empty() const {
  std::lock_guard lock(mutex_);
  return counts_.empty();
}

void OperationQueue::send(AreaSyncOperation operation) const {
  pending_->add(area_of(operation));
  send_counted(std::move(operation));
}

void OperationQueue::send_counted(AreaSyncOperation operation) const {
  stats_->queued.fetch_add(1);
  const AreaId area = area_of(operation);
  if (auto sent = sender_.try_send(std::move(operation)); !sent) {
    stats_->failed.fetch_add(1);
    pending_->decrement(area);
    log()->warn("Failed to send sync operation: {}", sent.error().message());
  }
}

void spawn_sync_task(const boost::asio::any_io_executor& executor, OperationTask task) {
  boost::asio::co_spawn(executor, run_operations(std::move(task)), boost::asio::detached);
}

}  // namespace korvel::mapper
