// The area cache's reads: the listing, an area from memory, disk or the
// service, the sync listing and area creation.

#include <mutex>

#include <fmt/format.h>

#include "base/log.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/file_work.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends::cached {

namespace {

// Answers reads from the nearest copy that matches the service's last report, and downloads the
// area when none does. A read first checks for a changed credential, then compares the copy in
// memory with the report, then tries the file that the report names. A download is written to
// disk, kept in memory and recorded as the new report, which lets the next read hit. Each finished
// read also records where its area came from.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::cached");
  return l;
}

// A file holds what its name says, or it is no hit.
CloudStatus check_copy(const map::AreaWithDetails& copy, const AreaId& id, std::int64_t rev,
                       const std::optional<std::string>& fingerprint) {
  // Two absent fingerprints compare equal, so an area without access can still be a hit. A file
  // named for revision 7 that holds revision 6 is refused.
  if (copy.area.id == id && copy.area.rev == rev && area_fingerprint(copy.area) == fingerprint) return {};
  return CloudError::Serialization{fmt::format("the file holds area {} at revision {} with other access",
                                               copy.area.id.to_string(), copy.area.rev)};
}

}  // namespace

// The generation is read through the member, as the parameter has been moved from by then; this
// relies on `inner_` being declared before `seen_auth_generation_`. Starting at the current value
// keeps the first check from clearing anything.
CachedBackend::CachedBackend(std::shared_ptr<MapperBackend> inner, std::filesystem::path cache_root)
    : inner_(std::move(inner)), cache_root_(std::move(cache_root)), seen_auth_generation_(inner_->auth_generation()) {}

void CachedBackend::check_auth_generation() {
  const std::uint64_t now = inner_->auth_generation();
  // The exchange stores the new value and returns the old one in a single step, so of several
  // callers that see a change from 3 to 4 only one does the clearing. Files on disk stay.
  if (seen_auth_generation_.exchange(now) == now) return;
  {
    std::unique_lock lock(viewer_mutex_);
    viewer_.reset();
  }
  {
    std::unique_lock lock(areas_mutex_);
    areas_.clear();
  }
  {
    std::unique_lock lock(server_state_mutex_);
    server_state_.clear();
  }
  std::unique_lock lock(sources_mutex_);
  sources_.clear();
}

Pending<std::vector<map::Area>> CachedBackend::list_areas() {
  check_auth_generation();
  CloudResult<std::vector<map::Area>> listed = co_await inner_->list_areas();
  // A failed listing leaves the reports as they were; treating it as an empty one would purge
  // every reported area.
  if (listed) co_await remember_server_state(*listed);
  co_return listed;
}

boost::asio::awaitable<std::optional<map::AreaWithDetails>> CachedBackend::try_cache_hit(AreaId id) {
  std::optional<ServerState> reported;
  {
    std::shared_lock lock(server_state_mutex_);
    if (const auto it = server_state_.find(id); it != server_state_.end()) reported = it->second;
  }
  // Without a report there is nothing to check a copy against, so neither memory nor disk is
  // tried.
  if (!reported) co_return std::nullopt;
  {
    std::shared_lock lock(areas_mutex_);
    const auto it = areas_.find(id);
    if (it != areas_.end() && it->second->area.rev == reported->rev &&
        area_fingerprint(it->second->area) == reported->fingerprint) {
      map::AreaWithDetails copy = *it->second;
      // The sources lock is taken while the areas lock is held, here and after a disk read; code
      // that needs both must keep this order to avoid a deadlock.
      std::unique_lock sources(sources_mutex_);
      sources_.insert_or_assign(id, AreaSource::Cache);
      co_return copy;
    }
  }
  CloudResult<map::AreaWithDetails> read;
  try {
    auto pending = sync::run_blocking(
        sync::blocking_pool().get_executor(),
        [path = cache_file_path(id, reported->rev, reported->fingerprint), id, reported]() -> CloudResult<map::AreaWithDetails> {
          auto copy = read_record_file<map::AreaWithDetails>(path);
          if (!copy) return copy;
          if (auto checked = check_copy(*copy, id, reported->rev, reported->fingerprint); !checked) return checked.error();
          return copy;
        });
    read = co_await std::move(pending);
  } catch (const std::exception& e) {
    log()->warn("Cache read task for area {}:{} failed: {}", id.to_string(), reported->rev, e.what());
    co_return std::nullopt;
  }
  // An unreadable file and one refused by check_copy both end as a miss, which get_area answers
  // with a download.
  if (!read) {
    log()->warn("Failed to read cached area {}:{}: {}", id.to_string(), reported->rev, read.error().display());
    co_return std::nullopt;
  }
  {
    std::unique_lock lock(areas_mutex_);
    // Memory gets its own copy, which must be made before `read` is moved out to the caller.
    areas_.insert_or_assign(id, std::make_shared<const map::AreaWithDetails>(*read));
    std::unique_lock sources(sources_mutex_);
    sources_.insert_or_assign(id, AreaSource::Cache);
  }
  co_return std::move(*read);
}

boost::asio::awaitable<void> CachedBackend::cache_area(const map::AreaWithDetails& area) {
  const std::optional<std::string> fingerprint = area_fingerprint(area.area);
  const std::filesystem::path path = cache_file_path(area.area.id, area.area.rev, fingerprint);
  // One immutable copy serves both the disk job and the map in memory, so a failed write still
  // leaves the area cached for this session.
  auto shared = std::make_shared<const map::AreaWithDetails>(area);
  auto pending = file_work(sync::blocking_pool().get_executor(), [path, shared]() -> CloudStatus {
    auto written = write_record_file(path, *shared, map::JsonLayout::Compact);
    if (!written) return written.error();
    return {};
  });
  CloudStatus written = co_await std::move(pending);
  if (!written) {
    log()->warn("Failed to persist area {} to the disk cache: {}", area.area.id.to_string(), written.error().display());
  }
  {
    std::unique_lock lock(areas_mutex_);
    areas_.insert_or_assign(area.area.id, std::move(shared));
  }
  {
    std::unique_lock lock(server_state_mutex_);
    server_state_.insert_or_assign(area.area.id, ServerState{fingerprint, area.area.rev});
  }
  // Once revision 5 is stored, the viewer's files for the area's other revisions or fingerprints
  // go.
  co_await remove_area_files(area.area.id, path.filename().string());
}

Pending<map::AreaWithDetails> CachedBackend::get_area(AreaId id) {
  check_auth_generation();
  if (std::optional<map::AreaWithDetails> hit = co_await try_cache_hit(id)) co_return std::move(*hit);
  CloudResult<map::AreaWithDetails> fetched = co_await inner_->get_area(id);
  if (!fetched) co_return fetched;
  co_await cache_area(*fetched);
  std::unique_lock lock(sources_mutex_);
  sources_.insert_or_assign(id, AreaSource::Remote);
  lock.unlock();
  co_return fetched;
}

AreaSource CachedBackend::last_area_source(const AreaId& id) const {
  std::shared_lock lock(sources_mutex_);
  const auto it = sources_.find(id);
  return it == sources_.end() ? AreaSource::NotTracked : it->second;
}

Pending<std::optional<SyncRows>> CachedBackend::sync_state() {
  check_auth_generation();
  co_return co_await inner_->sync_state();
}

Pending<map::Area> CachedBackend::create_area(CreateAreaRequest request) {
  CloudResult<map::Area> made = co_await inner_->create_area(std::move(request));
  // The new area is not cached from this answer; whatever was held under its id is dropped
  // instead.
  if (made) co_await invalidate_area(made->id);
  co_return made;
}

}  // namespace korvel::backends::cached
