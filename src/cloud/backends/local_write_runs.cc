// The local back-end's write runs: edits that change the held area and
// leave its file for one later write.

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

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
  Turn turn(turn_);
  (void)write_all_unwritten(turn);
}

void LocalBackend::begin_write_run() { write_runs_.fetch_add(1, std::memory_order_acq_rel); }

Pending<void> LocalBackend::end_write_run() {
  write_runs_.fetch_sub(1, std::memory_order_acq_rel);
  auto pending = file_work(writer_, [self = shared_from_this()] {
    Turn turn(self->turn_);
    self->load_if_needed();
    return self->write_all_unwritten(turn);
  });
  co_return co_await std::move(pending);
}

std::optional<CloudStatus> LocalBackend::edit_in_run(const AreaId& id, const Edit& edit) {
  if (write_runs_.load(std::memory_order_acquire) == 0 || !loaded_.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  const Turn turn(turn_);
  // An area not held is read from its file, which is the strand's work.
  if (!held(id)) return std::nullopt;
  return mutate_held(id, edit);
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
      if (CloudStatus edited = edit(*it->second.area, *it->second.index); !edited) return edited;
      ++it->second.area->area.rev;
      edited_in_place = true;
    }
  }
  if (!edited_in_place) {
    CloudResult<AreaPtr> base = current(id);
    if (!base) return base.error();
    auto next = std::make_shared<map::AreaWithDetails>(**base);
    auto index = std::make_shared<area_edits::RoomIndex>();
    if (CloudStatus edited = edit(*next, *index); !edited) return edited;
    ++next->area.rev;
    std::unique_lock lock(areas_mutex_);
    areas_.insert_or_assign(id, Held{std::move(next), true, std::move(index)});
  }
  note_unwritten(id);
  return {};
}

void LocalBackend::note_unwritten(const AreaId& id) {
  const Clock::time_point now = Clock::now();
  const auto [slot, first] = unwritten_.try_emplace(id, Unwritten{now, 0});
  ++slot->second.edits;
  if (!first && now - slot->second.since >= write_delay()) post_write();
}

void LocalBackend::post_write() {
  if (write_posted_) return;
  write_posted_ = true;
  boost::asio::post(writer_, [self = shared_from_this()] {
    Turn turn(self->turn_);
    // The edits stand in the held areas whatever the writes do.
    (void)self->write_all_unwritten(turn);
    // Only now: edits while it wrote must not ask for another at once.
    self->write_posted_ = false;
  });
}

LocalBackend::Clock::duration LocalBackend::write_delay() const {
  return std::max<Clock::duration>(kWriteDelay, 2 * last_write_time_);
}

CloudStatus LocalBackend::write_unwritten(const AreaId& id, Turn& turn) {
  auto slot = unwritten_.find(id);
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
  const Unwritten taken = slot->second;
  // Holding `area` keeps it as it is: an edit while the file is written
  // goes to a copy. Only strand jobs write files, so no other write of this
  // one, and no deletion or import of the area, comes in between.
  turn.unlock();
  const Clock::time_point start = Clock::now();
  CloudStatus written = write_record_file(area_path(root_, id), *area, map::JsonLayout::Pretty);
  const Clock::time_point end = Clock::now();
  area.reset();
  turn.lock();
  last_write_time_ = end - start;
  slot = unwritten_.find(id);
  if (slot == unwritten_.end()) return written;
  if (!written) {
    log()->warn("failed to write local map file {}: {}", display_path(area_path(root_, id)), written.error().display());
    slot->second.since = end;
  } else if (slot->second.edits == taken.edits) {
    unwritten_.erase(slot);
  } else {
    // Edits made while the file was written: the oldest is no older than
    // the copy it went to.
    slot->second.edits -= taken.edits;
    slot->second.since = start;
  }
  return written;
}

CloudStatus LocalBackend::write_all_unwritten(Turn& turn) {
  std::vector<AreaId> ids;
  ids.reserve(unwritten_.size());
  for (const auto& [id, since] : unwritten_) ids.push_back(id);
  CloudStatus first;
  for (const AreaId& id : ids) {
    CloudStatus written = write_unwritten(id, turn);
    if (first && !written) first = std::move(written);
  }
  return first;
}

}  // namespace korvel::backends
