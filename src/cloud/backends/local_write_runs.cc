// The local back-end's write runs: edits that change the held area and
// leave its file for one later write.

#include <algorithm>
#include <utility>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::local");
  return l;
}

}  // namespace

LocalBackend::~LocalBackend() {
  // No job is left to race: each holds the back-end.
  (void)write_all_unwritten();
}

void LocalBackend::begin_write_run() { write_runs_.fetch_add(1, std::memory_order_acq_rel); }

Pending<void> LocalBackend::end_write_run() {
  write_runs_.fetch_sub(1, std::memory_order_acq_rel);
  auto pending = on_writer([this] { return write_all_unwritten(); });
  co_return co_await std::move(pending);
}

CloudStatus LocalBackend::mutate_held(const AreaId& id, const Edit& edit) {
  bool edited_in_place = false;
  {
    std::unique_lock lock(areas_mutex_);
    const auto it = areas_.find(id);
    // Held by nobody else, and no reader can take it while the lock is
    // held. The edit steps look before they change anything, so one that
    // fails leaves the area as it was.
    if (it != areas_.end() && it->second.own_file && it->second.area.use_count() == 1) {
      if (CloudStatus edited = edit(*it->second.area); !edited) return edited;
      ++it->second.area->area.rev;
      edited_in_place = true;
    }
  }
  if (!edited_in_place) {
    CloudResult<AreaPtr> base = current(id);
    if (!base) return base.error();
    auto next = std::make_shared<map::AreaWithDetails>(**base);
    if (CloudStatus edited = edit(*next); !edited) return edited;
    ++next->area.rev;
    std::unique_lock lock(areas_mutex_);
    areas_.insert_or_assign(id, Held{std::move(next), true});
  }
  const Clock::time_point now = Clock::now();
  const auto [oldest, first] = unwritten_.try_emplace(id, now);
  // The edit stands in the held area whatever the write does.
  if (!first && now - oldest->second >= write_delay()) (void)write_unwritten(id);
  return {};
}

LocalBackend::Clock::duration LocalBackend::write_delay() const {
  return std::max<Clock::duration>(kWriteDelay, 2 * last_write_time_);
}

CloudStatus LocalBackend::write_unwritten(const AreaId& id) {
  const auto slot = unwritten_.find(id);
  if (slot == unwritten_.end()) return {};
  AreaPtr area;
  {
    std::shared_lock lock(areas_mutex_);
    if (const auto it = areas_.find(id); it != areas_.end() && it->second.own_file) area = it->second.area;
  }
  if (!area) {
    unwritten_.erase(slot);
    return {};
  }
  // Only this strand changes a held area, so it reads this one unlocked.
  const Clock::time_point start = Clock::now();
  CloudStatus written = write_record_file(area_path(root_, id), *area, map::JsonLayout::Pretty);
  last_write_time_ = Clock::now() - start;
  if (written) {
    unwritten_.erase(slot);
  } else {
    log()->warn("failed to write local map file {}: {}", display_path(area_path(root_, id)), written.error().display());
    slot->second = Clock::now();
  }
  return written;
}

CloudStatus LocalBackend::write_all_unwritten() {
  std::vector<AreaId> ids;
  ids.reserve(unwritten_.size());
  for (const auto& [id, since] : unwritten_) ids.push_back(id);
  CloudStatus first;
  for (const AreaId& id : ids) {
    CloudStatus written = write_unwritten(id);
    if (first && !written) first = std::move(written);
  }
  return first;
}

}  // namespace korvel::backends
