// The area cache's files and what it remembers of the service's reports:
// file names, the removal of an area's files, and dropping areas the service
// no longer reports.

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/cached/cached_backend.h"
#include "cloud/backends/file_work.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends::cached {

namespace fs = std::filesystem;

namespace {

// Names the cached files, deletes them, and keeps the remembered reports in step with the
// service's listings. A path is built from the viewer set at that moment, so lookups and deletions
// follow a viewer change. Removing an area clears its entries in memory under one lock at a time,
// while the deletion of files runs on the blocking pool. An area without a report cannot be a hit,
// so a file that outlives a failed deletion is not read until a report names it again.
const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::cached");
  return l;
}

constexpr std::size_t kFingerprintLength = 16;

// The files of the area (named "<id>-...json") in `dir` but `kept`.
CloudStatus remove_files_with_prefix(const fs::path& dir, const std::string& prefix,
                                     const std::optional<std::string>& kept) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // The viewer's folder may not exist yet; then there is nothing to delete, which counts as
    // success.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return CloudError::Internal{ec.message()};
  }
  // A failing increment does not throw but turns the iterator into the end one, so the loop stops
  // and the check after it returns the error.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (kept && name == *kept) continue;
    if (!name.starts_with(prefix) || !has_json_extension(name)) continue;
    if (auto removed = remove_map_file(it->path()); !removed) return removed;
  }
  if (ec) return CloudError::Internal{ec.message()};
  return {};
}

}  // namespace

// The outer optional says whether the text is accepted, the inner one whether there is a
// fingerprint: "none" gives a filled outer around an empty inner, "00ab00ab00ab00ab" comes back as
// it is, and 15 digits or an upper-case A leave the outer empty.
std::optional<std::optional<std::string>> accepted_fingerprint(std::string_view text) {
  if (text == map::kLegacyFingerprint || text == "none") return std::optional<std::string>{};
  if (text.size() != kFingerprintLength) return std::nullopt;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::optional<std::string>(std::string(text));
}

std::optional<std::string> area_fingerprint(const map::Area& area) {
  if (!area.access) return std::nullopt;
  return area.access->fingerprint();
}

fs::path CachedBackend::viewer_dir() const {
  std::shared_lock lock(viewer_mutex_);
  return cache_root_ / (viewer_ ? boost::uuids::to_string(*viewer_) : std::string("anon"));
}

fs::path CachedBackend::cache_file_path(const AreaId& id, std::int64_t rev,
                                        const std::optional<std::string>& fingerprint) const {
  // Revision 7 without a fingerprint ends in "-7-none.json".
  return viewer_dir() / fmt::format("{}-{}-{}.json", id.to_string(), rev, fingerprint.value_or("none"));
}

boost::asio::awaitable<void> CachedBackend::remove_area_files(AreaId id, std::optional<std::string> kept) {
  auto pending = file_work(
      sync::blocking_pool().get_executor(), [dir = viewer_dir(), prefix = id.to_string() + "-", kept = std::move(kept)] {
        return remove_files_with_prefix(dir, prefix, kept);
      });
  CloudStatus removed = co_await std::move(pending);
  if (!removed) log()->warn("Failed to remove cached files for area {}: {}", id.to_string(), removed.error().display());
}

boost::asio::awaitable<void> CachedBackend::invalidate_area(AreaId id) {
  {
    std::unique_lock lock(areas_mutex_);
    areas_.erase(id);
  }
  std::optional<ServerState> reported;
  {
    std::unique_lock lock(server_state_mutex_);
    if (const auto it = server_state_.find(id); it != server_state_.end()) {
      // The report's revision and fingerprint name the one file to delete, so it is moved out
      // before its entry goes; without a report the disk is left alone.
      reported = std::move(it->second);
      server_state_.erase(it);
    }
  }
  if (reported) {
    auto pending = file_work(sync::blocking_pool().get_executor(),
                                             [path = cache_file_path(id, reported->rev, reported->fingerprint)] {
                                               return remove_map_file(path);
                                             });
    CloudStatus removed = co_await std::move(pending);
    if (!removed) {
      log()->warn("Failed to remove cached file for area {} rev {}: {}", id.to_string(), reported->rev,
                  removed.error().display());
    }
  }
  std::unique_lock lock(sources_mutex_);
  sources_.erase(id);
}

boost::asio::awaitable<void> CachedBackend::purge_area(AreaId id) {
  {
    std::unique_lock lock(areas_mutex_);
    areas_.erase(id);
  }
  {
    std::unique_lock lock(server_state_mutex_);
    server_state_.erase(id);
  }
  {
    std::unique_lock lock(sources_mutex_);
    sources_.erase(id);
  }
  co_await remove_area_files(id, std::nullopt);
}

boost::asio::awaitable<void> CachedBackend::purge_ids_not_in(const AreaIdSet& keep) {
  std::vector<AreaId> stale;
  {
    // The reports are the only list of whose files to delete, so stale ids are gathered before the
    // entries are erased. An empty `keep` makes every reported area stale.
    std::shared_lock lock(server_state_mutex_);
    for (const auto& [id, state] : server_state_) {
      if (!keep.contains(id)) stale.push_back(id);
    }
  }
  const auto gone = [&](const auto& entry) { return !keep.contains(entry.first); };
  {
    std::unique_lock lock(areas_mutex_);
    std::erase_if(areas_, gone);
  }
  {
    std::unique_lock lock(server_state_mutex_);
    std::erase_if(server_state_, gone);
  }
  {
    std::unique_lock lock(sources_mutex_);
    std::erase_if(sources_, gone);
  }
  for (const AreaId& id : stale) co_await remove_area_files(id, std::nullopt);
}

boost::asio::awaitable<void> CachedBackend::remember_server_state(const std::vector<map::Area>& areas) {
  AreaIdSet listed;
  for (const map::Area& area : areas) listed.insert(area.id);
  co_await purge_ids_not_in(listed);
  std::unique_lock lock(server_state_mutex_);
  // A changed report alone outdates a copy: with revision 4 in memory and 5 reported, the next
  // read misses, downloads the area and then deletes the older file.
  for (const map::Area& area : areas) server_state_.insert_or_assign(area.id, ServerState{area_fingerprint(area), area.rev});
}

}  // namespace korvel::backends::cached
