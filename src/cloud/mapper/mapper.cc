/*
 * Sets up the state that mapper handles share, starts the tasks that work on it, and answers the
 * calls about status, loading and unsaved edits. create() opens a channel whose sender goes to
 * Inner and whose receiver goes to the operation task, and both use the same ledgers. Waiting
 * takes two forms: await_loaded blocks its thread, while flush_writes suspends a coroutine.
 */
#include "cloud/mapper/mapper.h"

#include <system_error>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include "base/log.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper_inner.h"
#include "cloud/mapper/sync_engine.h"

namespace korvel::mapper {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::mapper");
  return l;
}

// An empty atlas instead of a null pointer, so that code may read the snapshot before any area is
// loaded.
AtlasPtr first_snapshot() { return share(AtlasCache::new_with_exclusions({}, Exclusions{})); }

}  // namespace

Inner::Inner(std::shared_ptr<MapperBackend> b, sync::Sender<AreaSyncOperation> sender, bool supports_sync)
    : backend(std::move(b)),
      operations(std::move(sender), stats, pending_writes, kept),
      atlas(first_snapshot()),
      sync_status(std::make_shared<const SyncStatus>(
          SyncStatus{std::nullopt, std::nullopt, supports_sync ? SyncState::Idle : SyncState::Unsupported})) {}

Inner::~Inner() { sync_wake->notify(); }

void Inner::close() {
  // Only the first call gets past this, whichever handle it comes from. The flag is set before the
  // steps below, so that whatever they wake finds the mapper already closed; first_load.end() lets
  // go the threads blocked in await_loaded.
  if (closed.exchange(true)) return;
  operations.close();
  first_load.end();
  sync_wake->notify();
}

// Counts only the rooms the snapshot lacks, so edits of existing rooms pass even at the cap. With
// a cap of 2,000,000 and 1,999,990 held, an edit of 15 rooms of which 5 exist adds 10 and just
// fits; one more new room would be refused. An area missing from the snapshot counts all its rooms
// as new.
bool Inner::over_ephemeral_cap(const AreaId& area, const std::vector<RoomNumber>& rooms) {
  const backends::AreaIdSet ephemeral = backend->ephemeral_area_ids();
  if (!ephemeral.contains(area)) return false;
  const AtlasPtr snapshot = atlas.load();
  const AreaPtr cache = snapshot->get_area(area);
  std::size_t fresh = 0;
  for (const RoomNumber n : rooms) {
    if (!cache || !cache->get_room(n)) ++fresh;
  }
  if (fresh == 0) return false;
  std::size_t held = 0;
  for (const AreaId& id : ephemeral) {
    if (const AreaPtr a = snapshot->get_area(id)) held += a->room_list().size();
  }
  const std::size_t cap = ephemeral_room_cap.load();
  if (held + fresh <= cap) return false;
  // Later refusals stay silent while the flag is set, or each dropped room would write a line.
  if (!ephemeral_cap_warned.exchange(true)) {
    log()->warn(
        "ephemeral map tier is at its {}-room cap; further auto-mapped rooms are dropped (save and clear the "
        "session map to continue)",
        cap);
  }
  return true;
}

Mapper Mapper::create(std::shared_ptr<MapperBackend> backend, const std::filesystem::path& cache_dir,
                      const boost::asio::any_io_executor& executor) {
  // With an error code a directory that cannot be created is logged and does not throw; the mapper
  // starts all the same.
  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) log()->warn("Failed to create mapper cache directory {}: {}", cache_dir.string(), ec.message());
  const bool supports_sync = backend->supports_sync();
  auto [sender, receiver] = sync::make_channel<AreaSyncOperation>(sync::kUnbounded);
  auto inner = std::make_shared<Inner>(backend, std::move(sender), supports_sync);
  // Weak: the task runs until the mapper's senders are gone.
  auto publish = [weak = std::weak_ptr<Inner>(inner)](const std::vector<StoredExit>& exits) {
    if (const auto held = weak.lock()) publish_stored_exits(*held, exits);
  };
  auto settle = [weak = std::weak_ptr<Inner>(inner)] {
    if (const auto held = weak.lock()) held->atlas.settle();
  };
  // The task gets its own shares of the ledgers and the back-end, not Inner itself, so it can
  // finish queued work after the last handle is gone.
  spawn_sync_task(executor,
                  OperationTask{std::move(receiver), std::move(backend), inner->pending_writes, inner->stats,
                                supports_sync ? inner->sync_wake : nullptr, publish, settle, inner->kept});
  if (supports_sync) sync_engine::spawn(executor, inner);
  return Mapper(std::move(inner));
}

bool Mapper::is_ephemeral(const AreaId& area) const { return inner_->backend->ephemeral_area_ids().contains(area); }

AtlasPtr Mapper::get_current_atlas() const { return inner_->atlas.load(); }
SyncStatusPtr Mapper::sync_status() const { return inner_->sync_status.load(); }
std::uint64_t Mapper::sync_generation() const { return inner_->sync_generation.load(); }
const MapperStats& Mapper::stats() const { return *inner_->stats; }
std::uint64_t Mapper::pending_writes(const AreaId& area) const { return inner_->pending_writes->count(area); }
void Mapper::wake_sync() const { inner_->sync_wake->notify(); }
void Mapper::close() const { inner_->close(); }

void Mapper::expect_load() const { inner_->first_load.expect(); }

bool Mapper::still_loading(const AreaId* area) const { return inner_->first_load.waits_for(area); }

// True means there is nothing left to wait for, not that the area exists: its fetch may have
// failed. On a timeout end() frees every other waiter too, so later calls return at once and do
// not each sit out the patience.
bool Mapper::await_loaded(const AreaId* area, std::chrono::milliseconds patience) const {
  LoadProgress& progress = inner_->first_load;
  if (!progress.waits_for(area)) return true;
  if (progress.wait(area, LoadProgress::Clock::now() + patience)) return true;
  log()->warn("The maps took more than {} s to load; scripts see the areas loaded so far",
              std::chrono::duration_cast<std::chrono::seconds>(patience).count());
  progress.end();
  return false;
}

void Mapper::pace_writes() const { inner_->kept->pace(); }

std::optional<std::string> Mapper::write_refusal(const AreaId& area) const {
  const MapperBackend& storage = *inner_->backend;
  // The count covers the whole storage, so one unkept edit refuses new edits in every local area;
  // other areas are never refused here.
  if (storage.unkept_edits() == 0 || !storage.local_area_ids().contains(area)) return std::nullopt;
  return storage.write_problem().value_or("its writes fail");
}

backends::Pending<void> Mapper::flush_writes() const {
  const std::shared_ptr<KeptLedger> kept = inner_->kept;
  // Taken before the first wait: the handle this runs on may go meanwhile.
  const std::shared_ptr<MapperBackend> storage = inner_->backend;
  // The count so far is the target: edits queued after this point do not hold the flush up.
  const std::uint64_t number = inner_->stats->queued.load();
  // Never expires by itself; it serves as a signal that cancel() sets off.
  auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                           boost::asio::steady_timer::time_point::max());
  auto outcome = std::make_shared<std::optional<CloudStatus>>();
  kept->flush(number, [timer, outcome](CloudStatus settled) {
    // Posted so that the outcome is written on the coroutine's executor. It is set before the
    // cancel, so the loop below finds it even if it had not begun to wait.
    boost::asio::post(timer->get_executor(), [timer, outcome, settled = std::move(settled)]() mutable {
      *outcome = std::move(settled);
      timer->cancel();
    });
  });
  while (!*outcome) {
    // The cancel ends the wait with an error, which goes into ec here and is not thrown.
    boost::system::error_code ec;
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
  // Settled and still not written: the storage holds some edits in memory
  // only (a full disk), and tries them again. Those are not kept yet.
  if (**outcome) {
    // Only a successful status is checked against the storage; a failed one is returned as it is.
    if (const std::uint64_t held = storage->unkept_edits(); held > 0) {
      co_return CloudError::Internal{fmt::format("{} map edit{} could not be saved: {}", held, held == 1 ? "" : "s",
                                                 storage->write_problem().value_or("its writes fail"))};
    }
  }
  co_return std::move(**outcome);
}
const std::shared_ptr<MapperBackend>& Mapper::backend() const { return inner_->backend; }

}  // namespace korvel::mapper
