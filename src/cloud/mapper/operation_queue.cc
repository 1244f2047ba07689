#include "cloud/mapper/operation_queue.h"

#include <algorithm>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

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
    (void)task.backend->settle_run();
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

// What went wrong, without the kind's prefix where it is only "internal".
std::string cause(const CloudError& error) {
  if (const auto* internal = error.get_if<CloudError::Internal>()) return internal->text;
  return error.display();
}

// A refusal for want of what the edit names: the snapshot made no change
// either, so nothing the caller was shown is lost.
bool names_nothing(const CloudError& error) {
  return error.is<CloudError::AreaNotFound>() || error.is<CloudError::RoomNotFound>() ||
         error.is<CloudError::ExitNotFound>() || error.is<CloudError::LabelNotFound>() ||
         error.is<CloudError::ShapeNotFound>() || error.is<CloudError::PropertyNotFound>() ||
         error.is<CloudError::NotFoundOrNoAccess>();
}

// Operations that follow each other closely make one write run of the
// storage; the last one counts as done once the run's writes are. Within a
// run the storage is asked to keep what it holds every kSettleEvery, and at
// once when a flush waits for what was taken: a long burst then never
// holds more than that in memory alone.
boost::asio::awaitable<void> run_operations(OperationTask task) {
  using Clock = std::chrono::steady_clock;
  ExitBatch batch;
  std::uint64_t taken = 0;
  // The first operation taken that is not kept yet.
  std::uint64_t unkept_from = 1;
  auto settled_at = Clock::now();
  // How long the storage worked on what is not settled yet.
  Clock::duration busy{};
  const auto keep = [&](const CloudStatus& written) {
    if (!task.kept) return;
    if (!written && unkept_from <= taken) task.kept->failed(unkept_from, taken, cause(written.error()));
    task.kept->settled(taken, busy);
    unkept_from = taken + 1;
    busy = {};
  };
  while (auto operation = co_await sync::receive(task.operations)) {
    task.backend->begin_write_run();
    while (operation) {
      const AreaId area = area_of(*operation);
      const auto began = Clock::now();
      CloudStatus status = co_await handle(task, std::move(*operation), batch);
      busy += Clock::now() - began;
      ++taken;
      if (!status && task.kept && !names_nothing(status.error())) {
        task.kept->failed(taken, taken, cause(status.error()));
      }
      if (const auto now = Clock::now();
          task.kept && (now - settled_at >= kSettleEvery || task.kept->wanted() >= taken)) {
        settled_at = now;
        CloudStatus settled = task.backend->settle_run();
        busy += Clock::now() - now;
        keep(settled);
      }
      operation = co_await next_soon(task, batch);
      if (!operation) {
        const auto ending = Clock::now();
        CloudStatus written = co_await task.backend->end_write_run();
        busy += Clock::now() - ending;
        if (!written) {
          log()->warn("Failed to write the map's storage: {}", written.error().display());
          // What the run kept only in memory is not done.
          if (status) status = written;
        }
        settled_at = Clock::now();
        keep(written);
      }
      count_done(task, area, status);
    }
  }
  if (task.kept) task.kept->close(std::string(kQueueClosed));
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
  const std::uint64_t number = stats_->queued.fetch_add(1) + 1;
  if (kept_) kept_->queued(number, KeptLedger::Clock::now());
  const AreaId area = area_of(operation);
  Status sent;
  {
    std::lock_guard held(sender_mutex_);
    if (sender_) {
      sent = sender_.try_send(std::move(operation));
    } else {
      sent = make_error(std::string(kQueueClosed), ErrorKind::ChannelClosed);
    }
  }
  if (!sent) {
    stats_->failed.fetch_add(1);
    pending_->decrement(area);
    log()->warn("Failed to send sync operation: {}", sent.error().message());
  }
}

void OperationQueue::close() {
  sync::Sender<AreaSyncOperation> gone;
  std::lock_guard held(sender_mutex_);
  std::swap(gone, sender_);
}

void KeptLedger::close(std::string why) {
  std::unique_lock lock(mutex_);
  closed_ = std::move(why);
  if (queued_ > settled_) failures_.push_back(Failure{settled_ + 1, queued_, *closed_});
  settled_ = std::max(settled_, queued_);
  moved_.notify_all();
  wake(lock);
}

void KeptLedger::queued(std::uint64_t number, Clock::time_point now) {
  std::unique_lock lock(mutex_);
  queued_ = std::max(queued_, number);
  if (closed_) {
    // Nothing will perform it: it fails as it comes.
    if (number > settled_) {
      failures_.push_back(Failure{settled_ + 1, number, *closed_});
      settled_ = number;
    }
    wake(lock);
    return;
  }
  // A stamp every few milliseconds is enough to tell the age to that.
  if (stamps_.empty() || now - stamps_.back().second >= std::chrono::milliseconds(5)) {
    stamps_.emplace_back(number, now);
  }
  drop_settled_stamps();
}

void KeptLedger::drop_settled_stamps() {
  // The first stamp left is the last one at or before the oldest operation
  // not settled.
  while (stamps_.size() > 1 && stamps_[1].first <= settled_ + 1) stamps_.pop_front();
}

void KeptLedger::settled(std::uint64_t number, Clock::duration busy) {
  std::unique_lock lock(mutex_);
  if (number <= settled_) return;
  if (busy >= std::chrono::milliseconds(1)) {
    const double sample = static_cast<double>(number - settled_) / std::chrono::duration<double>(busy).count();
    rate_ = rate_ == 0 ? sample : 0.7 * rate_ + 0.3 * sample;
  }
  settled_ = number;
  settled_at_ = Clock::now();
  drop_settled_stamps();
  moved_.notify_all();
  wake(lock);
}

void KeptLedger::failed(std::uint64_t first, std::uint64_t last, std::string why) {
  std::lock_guard lock(mutex_);
  // Ranges come in order; one that covers earlier ones takes them in.
  while (!failures_.empty() && failures_.back().first >= first) failures_.pop_back();
  if (!failures_.empty() && failures_.back().last + 1 >= first) {
    failures_.back().last = std::max(failures_.back().last, last);
    return;
  }
  failures_.push_back(Failure{first, last, std::move(why)});
}

std::uint64_t KeptLedger::settled_count() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

std::uint64_t KeptLedger::wanted() const {
  std::lock_guard lock(mutex_);
  return wanted_;
}

KeptLedger::Clock::duration KeptLedger::behind_locked(Clock::time_point now) const {
  if (queued_ <= settled_ || stamps_.empty()) return Clock::duration::zero();
  return now - stamps_.front().second;
}

KeptLedger::Clock::duration KeptLedger::behind(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return behind_locked(now);
}

void KeptLedger::pace() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = Clock::now();
    if (now - settled_at_ > kStallPatience) return;
    const double half_second = rate_ * std::chrono::duration<double>(kMostBehind).count() / 2;
    const std::uint64_t allowed = rate_ == 0 ? kFirstBacklog : std::max<std::uint64_t>(64, static_cast<std::uint64_t>(half_second));
    if (behind_locked(now) <= kMostBehind && queued_ - std::min(queued_, settled_) <= allowed) return;
    moved_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void KeptLedger::flush(std::uint64_t number, Done done) {
  std::unique_lock lock(mutex_);
  waiters_.push_back(Waiter{last_flush_, number, std::move(done)});
  last_flush_ = std::max(last_flush_, number);
  wanted_ = std::max(wanted_, number);
  wake(lock);
}

void KeptLedger::wake(std::unique_lock<std::mutex>& lock) {
  std::vector<std::pair<Done, CloudStatus>> due;
  std::erase_if(waiters_, [&](Waiter& w) {
    if (w.number > settled_) return false;
    std::uint64_t lost = 0;
    const std::string* why = nullptr;
    for (const Failure& f : failures_) {
      const std::uint64_t first = std::max(f.first, w.from + 1);
      const std::uint64_t last = std::min(f.last, w.number);
      if (first > last) continue;
      lost += last - first + 1;
      if (why == nullptr) why = &f.why;
    }
    CloudStatus outcome;
    if (lost > 0) {
      outcome = CloudError::Internal{
          fmt::format("{} map edit{} could not be saved: {}", lost, lost == 1 ? "" : "s", *why)};
    }
    due.emplace_back(std::move(w.done), std::move(outcome));
    return true;
  });
  if (due.empty()) return;
  // What no waiter's span reaches any more goes.
  std::uint64_t oldest = last_flush_;
  for (const Waiter& w : waiters_) oldest = std::min(oldest, w.from);
  std::erase_if(failures_, [&](const Failure& f) { return f.last <= oldest; });
  if (waiters_.empty()) wanted_ = 0;
  lock.unlock();
  for (auto& [done, outcome] : due) done(std::move(outcome));
  lock.lock();
}

void spawn_sync_task(const boost::asio::any_io_executor& executor, OperationTask task) {
  boost::asio::co_spawn(executor, run_operations(std::move(task)), boost::asio::detached);
}

}  // namespace korvel::mapper
