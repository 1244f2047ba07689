// The local back-end's folders and files: the scan, the held areas, reading
// and writing one area, the edit path, and the reads, import and deletion of
// whole areas.

#include "cloud/backends/local_backend.h"

#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "base/log.h"
#include "cloud/backends/map_files.h"

namespace korvel::backends {

namespace fs = std::filesystem;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_cloud::backends::local");
  return l;
}

std::string file_name(const boost::uuids::uuid& id) { return boost::uuids::to_string(id) + ".json"; }

// Every file of `dir` with the extension "json" that reads as an R, in the
// order the folder lists them; `take` gets its path and record. A missing or
// unlistable folder has none.
template <class R, class Take>
void scan_folder(const fs::path& dir, Take take) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!has_json_extension(path)) continue;
    auto text = read_file_if_exists(path, kMaxMapFileSize);
    if (!text || !*text) {
      const std::string why = text ? std::error_code(ENOENT, std::generic_category()).message() : text.error().full();
      log()->warn("failed to read local map file {}: {}", display_path(path), why);
      continue;
    }
    auto record = map::read_json_text<R>(**text);
    if (!record) {
      log()->warn("skipping unreadable local map file {}", display_path(path));
      continue;
    }
    take(path, std::move(*record));
  }
}

}  // namespace

LocalBackend::LocalBackend(fs::path root)
    : root_(std::move(root)), writer_(boost::asio::make_strand(sync::blocking_pool().get_executor())) {}

std::shared_ptr<LocalBackend> LocalBackend::shared_for(const fs::path& root) {
  static std::mutex mutex;
  static std::map<fs::path, std::weak_ptr<LocalBackend>> open;
  std::error_code ec;
  fs::path key = fs::absolute(root, ec).lexically_normal();
  if (ec) key = root.lexically_normal();
  if (!key.has_filename()) key = key.parent_path();  // "a/b/" is "a/b"
  std::lock_guard lock(mutex);
  std::erase_if(open, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<LocalBackend>& slot = open[key];
  if (auto backend = slot.lock()) return backend;
  auto backend = std::make_shared<LocalBackend>(root);
  slot = backend;
  return backend;
}

fs::path LocalBackend::area_path(const fs::path& root, const AreaId& id) {
  return root / "areas" / file_name(id.value);
}

fs::path LocalBackend::atlas_path(const fs::path& root, const AtlasId& id) {
  return root / "atlases" / file_name(id.value);
}

boost::asio::awaitable<void> LocalBackend::ensure_loaded() {
  if (loaded_.load(std::memory_order_acquire)) co_return;
  // Any job waits for the scan; this one has nothing else to do.
  auto pending = on_writer([] { return CloudStatus{}; });
  (void)co_await std::move(pending);
}

void LocalBackend::load_if_needed() {
  if (loaded_.load(std::memory_order_acquire)) return;
  try {
    scan();
  } catch (const std::exception& e) {
    log()->warn("local map store scan failed: {}", e.what());
  }
  loaded_.store(true, std::memory_order_release);
}

void LocalBackend::scan() {
  std::unordered_map<AreaId, Held> areas;
  scan_folder<map::AreaWithDetails>(root_ / "areas", [&](const fs::path& path, map::AreaWithDetails area) {
    const AreaId id = area.area.id;
    const bool own = path.filename() == file_name(id.value);
    Held& slot = areas[id];
    // A file named after the id wins over others that hold the same id.
    if (slot.area && slot.own_file && !own) return;
    slot = Held{std::make_shared<map::AreaWithDetails>(std::move(area)), own};
  });
  std::unordered_map<AtlasId, map::Atlas> atlases;
  scan_folder<map::Atlas>(root_ / "atlases", [&](const fs::path&, map::Atlas atlas) {
    const AtlasId id = atlas.id;
    atlases.insert_or_assign(id, std::move(atlas));
  });
  {
    std::unique_lock lock(areas_mutex_);
    areas_ = std::move(areas);
  }
  std::unique_lock lock(atlases_mutex_);
  atlases_ = std::move(atlases);
}

LocalBackend::AreaPtr LocalBackend::held(const AreaId& id) const {
  std::shared_lock lock(areas_mutex_);
  const auto it = areas_.find(id);
  if (it == areas_.end() || !it->second.own_file) return nullptr;
  return it->second.area;
}

CloudResult<LocalBackend::AreaPtr> LocalBackend::current(const AreaId& id) const {
  if (AreaPtr area = held(id)) return area;
  // Written after the scan, or found then only under another name.
  auto read = read_record_file<map::AreaWithDetails>(area_path(root_, id));
  if (!read) return read.error();
  return std::make_shared<const map::AreaWithDetails>(std::move(*read));
}

CloudStatus LocalBackend::store(std::shared_ptr<map::AreaWithDetails> area) {
  const AreaId id = area->area.id;
  if (auto written = write_record_file(area_path(root_, id), *area, map::JsonLayout::Pretty); !written) return written;
  unwritten_.erase(id);
  std::unique_lock lock(areas_mutex_);
  areas_.insert_or_assign(id, Held{std::move(area), true});
  return {};
}

CloudStatus LocalBackend::mutate_now(const AreaId& id, const Edit& edit) {
  if (write_runs_.load(std::memory_order_acquire) > 0) return mutate_held(id, edit);
  CloudResult<AreaPtr> base = current(id);
  if (!base) return base.error();
  auto next = std::make_shared<map::AreaWithDetails>(**base);
  area_edits::RoomIndex index;
  if (CloudStatus edited = edit(*next, index); !edited) return edited;
  ++next->area.rev;
  return store(std::move(next));
}

Pending<void> LocalBackend::mutate_area(AreaId id, PlainEdit edit) {
  auto pending = mutate_rooms(id, [edit = std::move(edit)](map::AreaWithDetails& area, area_edits::RoomIndex& index) {
    index.forget();
    return edit(area);
  });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::mutate_rooms(AreaId id, Edit edit) {
  if (std::optional<CloudStatus> done = edit_in_run(id, edit)) co_return std::move(*done);
  auto pending = on_writer([this, id, edit = std::move(edit)] { return mutate_now(id, edit); });
  co_return co_await std::move(pending);
}

Pending<std::vector<map::Area>> LocalBackend::list_areas() {
  co_await ensure_loaded();
  std::vector<map::Area> out;
  std::shared_lock lock(areas_mutex_);
  out.reserve(areas_.size());
  for (const auto& [id, held] : areas_) out.push_back(held.area->area);
  lock.unlock();
  co_return out;
}

Pending<map::AreaWithDetails> LocalBackend::get_area(AreaId id) {
  co_await ensure_loaded();
  if (AreaPtr area = held(id)) co_return map::AreaWithDetails(*area);
  auto pending = on_writer([this, id] { return current(id); });
  CloudResult<AreaPtr> read = co_await std::move(pending);
  if (!read) co_return read.error();
  co_return map::AreaWithDetails(**read);
}

Pending<void> LocalBackend::import_local_area(map::AreaWithDetails area) {
  auto record = std::make_shared<map::AreaWithDetails>(std::move(area));
  auto pending = on_writer([this, record = std::move(record)]() mutable -> CloudStatus {
    const fs::path path = area_path(root_, record->area.id);
    if (!held(record->area.id)) {
      auto kept = keep_unloadable_file(path, [](std::string_view text) {
        return map::read_json_text<map::AreaWithDetails>(text).has_value();
      });
      if (!kept) return CloudError::from_file(kept.error());
      if (*kept) log()->warn("kept unreadable local map file {} as {}", display_path(path), display_path(**kept));
    }
    return store(std::move(record));
  });
  co_return co_await std::move(pending);
}

Pending<void> LocalBackend::delete_area(AreaId id) {
  auto pending = on_writer([this, id]() -> CloudStatus {
    if (auto removed = remove_map_file(area_path(root_, id)); !removed) return removed;
    unwritten_.erase(id);
    std::unique_lock lock(areas_mutex_);
    areas_.erase(id);
    return {};
  });
  co_return co_await std::move(pending);
}

}  // namespace korvel::backends
